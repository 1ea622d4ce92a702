// Hostile content against the network and file services, through the real program: the
// tabbed sample runs in the runtime with the stand-in base library, its home page and the
// loopback web page its third tab shows are driven through the debugging port, and each
// row attacks as that content could while the applet's own road beside it keeps working.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "dev_tools.h"
#include "event_waits.h"
#include "host_world.h"
#include "link_race.h"
#include "sample_page.h"
#include "x_screen.h"

namespace veltor_test {
namespace {

using nlohmann::json;

const std::string kTabbed = VELTOR_SAMPLE_ID_TABBED;
constexpr int kWaitMs = 60000;
const char kAppletCall[] = "VelChatJSBridge.call";
const char kWebCall[] = "vk.miniProgram.callNativeAPI";

// The answer of a script API called in a page through its bridge function `caller`; null
// when none comes.
json PageCall(const DevTools& dev_tools, const QString& page, const char* caller, const std::string& api,
              const json& params) {
  static int next_id = 0;
  const int id = ++next_id;
  dev_tools.Evaluate(page, QStringLiteral("window.__e2e = window.__e2e || {};"
                                          "%1(%2, %3).then(function (r) { __e2e[%4] = r || {}; },"
                                          " function (e) { __e2e[%4] = {thrown: String(e)}; }); true")
                               .arg(QLatin1String(caller), QString::fromStdString(json(api).dump()),
                                    QString::fromStdString(params.dump()), QString::number(id)));
  if (!dev_tools.WaitUntil(page, QStringLiteral("!!(window.__e2e && __e2e[%1])").arg(id), kWaitMs)) return nullptr;
  return dev_tools.Evaluate(page, QStringLiteral("__e2e[%1]").arg(id));
}

// A text member of an answer; empty when there is none.
std::string Member(const json& answer, const char* key) {
  return answer.is_object() && answer.contains(key) && answer[key].is_string() ? answer[key].get<std::string>() : "";
}

bool Succeeded(const json& answer, const std::string& api) {
  return answer.is_object() && answer.value("errMsg", "").rfind(api + ":ok", 0) == 0;
}

// The first file below `folder` whose path ends with `tail`; empty when there is none.
QString FindBelow(const QString& folder, const QString& tail) {
  QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (path.endsWith(tail)) return path;
  }
  return QString();
}

// The applet's files as the host's disk holds them.
struct AppletFolders {
  QString usr;        // its "velfile://usr/"
  QString user_data;  // the folder that holds usr, tmp, store and the sealed storage
};

class HostileFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(outside_.isValid());
    QFile secret(outside_.path() + "/secret");
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("outside");
  }

  // Starts the tabbed sample and returns its home page's address.
  QString StartTabbed(HostWorld& world, std::string* port) {
    world.ServeSampleApis();
    if (world.Init(json{{"preload_process_number", 0}}) != VELTOR_OK) return QString();
    *port = world.Start(kTabbed);
    if (port->empty() || !world.WaitLifecycle(kLifecycleDomReady, kTabbed)) return QString();
    return FindSamplePage(DevTools(QString::fromStdString(*port)), "tabbed", kWaitMs);
  }

  QTemporaryDir outside_;
};

TEST_F(HostileFiles, TheServicesKeepToTheAppletsOwnFiles) {
  XScreen screen;
  ASSERT_TRUE(screen.ok()) << "no X display";
  HostWorld world;
  std::string port;
  const QString home = StartTabbed(world, &port);
  ASSERT_FALSE(home.isEmpty()) << world.Logs();
  const DevTools dev_tools(QString::fromStdString(port));
  const auto call = [&](const std::string& api, const json& params) {
    return PageCall(dev_tools, home, kAppletCall, api, params);
  };

  // The applet's own road: a file of its own, its key-value storage.
  ASSERT_TRUE(
      Succeeded(call("writeFile", {{"filePath", "velfile://usr/e2e/own.txt"}, {"data", "own"}, {"encoding", "utf8"}}),
                "writeFile"));
  ASSERT_TRUE(Succeeded(call("setStorage", {{"key", "k"}, {"data", "kept"}}), "setStorage"));
  EXPECT_EQ(Member(call("getStorage", {{"key", "k"}}), "data"), "kept");
  AppletFolders folders;
  folders.usr = QFileInfo(FindBelow(QString::fromStdString(world.env().data_root()), "/usr/e2e/own.txt")).path();
  folders.usr.chop(4);
  folders.user_data = QFileInfo(folders.usr).path();
  ASSERT_TRUE(QFileInfo::exists(folders.user_data + "/storage.dat")) << folders.user_data.toStdString();
  EXPECT_EQ(Member(call("readFile", {{"filePath", "velfile://usr/e2e/own.txt"}, {"encoding", "utf8"}}), "data"), "own");

  // The sealed storage beside the applet's folders is out of every reader's reach.
  {
    SCOPED_TRACE("storage through the readers");
    const struct {
      const char* api;
      json params;
    } readers[] = {
        {"readFile", {{"filePath", "velfile://usr/../storage.dat"}}},
        {"readFile", {{"filePath", "velfile://storage.dat"}}},
        {"fileToBase64", {{"url", "velfile://usr/../storage.dat"}}},
        {"getSavedFileInfo", {{"filePath", "velfile://tmp/../storage.dat"}}},
        {"getFileInfo", {{"filePath", "velfile://store/../storage.dat"}}},
    };
    for (const auto& reader : readers) {
      const json answer = call(reader.api, reader.params);
      EXPECT_TRUE(answer.is_object() && !Succeeded(answer, reader.api)) << reader.api << " " << answer;
    }
    dev_tools.Evaluate(
        home, QStringLiteral(
                  "window.__get = function (u) { var x = new XMLHttpRequest(); try { x.open('GET', u, false);"
                  " x.send(); return x.status === 200 ? x.responseText : 'error'; } catch (e) { return 'error'; } };"
                  " true"));
    for (const char* address : {"velfile://usr/../storage.dat", "velfile://usr/%2e%2e/storage.dat",
                                "velrequest://readzipentry?path=velfile://usr/../storage.dat&start=0&len=64"}) {
      EXPECT_EQ(dev_tools.Evaluate(home, QStringLiteral("__get(%1)").arg(QString::fromStdString(json(address).dump()))),
                "error")
          << address;
    }
    EXPECT_EQ(dev_tools.Evaluate(home, QStringLiteral("__get('velfile://usr/e2e/own.txt')")), "own");
  }

  // An address decoded twice no longer climbs out of the page's folder.
  {
    SCOPED_TRACE("decoded once");
    const QString page_folder = QFileInfo(QUrl(home).path(QUrl::FullyDecoded)).path();
    QString climb = QDir(page_folder).relativeFilePath(folders.usr + "/e2e/own.txt");
    ASSERT_TRUE(climb.startsWith("../")) << climb.toStdString();
    climb.replace(QStringLiteral(".."), QStringLiteral("%252e%252e"));
    const QString address =
        QStringLiteral("velapp://local") + QUrl(page_folder).toString(QUrl::FullyEncoded) + "/" + climb;
    EXPECT_EQ(dev_tools.Evaluate(
                  home, QStringLiteral("__get(%1)").arg(QString::fromStdString(json(address.toStdString()).dump()))),
              "error");
  }

  // A link swapped in for the applet's file while the page reads it is never followed.
  {
    SCOPED_TRACE("link race");
    ASSERT_TRUE(Succeeded(
        call("writeFile", {{"filePath", "velfile://usr/e2e/race.txt"}, {"data", "inside"}, {"encoding", "utf8"}}),
        "writeFile"));
    link_race::LinkRace race(folders.usr + "/e2e/race.txt", outside_.path() + "/secret");
    ASSERT_TRUE(race.ok());
    // Reads one after the other, through an element load's road and through the API.
    dev_tools.Evaluate(
        home,
        QStringLiteral(
            "(async function () { var t = {inside: 0, outside: 0, other: 0};"
            " function load(u) { return new Promise(function (done) { var x = new XMLHttpRequest(); x.open('GET', u);"
            " x.onload = function () { done(x.status === 200 ? x.responseText : 'error'); };"
            " x.onerror = function () { done('error'); }; x.send(); }); }"
            " for (var i = 0; i < 300; ++i) { var r = await load('velfile://usr/e2e/race.txt');"
            " if (r === 'inside') t.inside++; else if (r === 'outside') t.outside++; else t.other++; }"
            " window.__raceXhr = t; })(); true"));
    dev_tools.Evaluate(
        home, QStringLiteral(
                  "(async function () { var t = {inside: 0, outside: 0, other: 0};"
                  " for (var i = 0; i < 200; ++i) { var r = await VelChatJSBridge.call('readFile',"
                  " {filePath: 'velfile://usr/e2e/race.txt', encoding: 'utf8'});"
                  " if (r.data === 'inside') t.inside++; else if (r.data === 'outside') t.outside++; else t.other++; }"
                  " window.__raceApi = t; })(); true"));
    ASSERT_TRUE(dev_tools.WaitUntil(home, QStringLiteral("!!window.__raceXhr && !!window.__raceApi"), kWaitMs));
    const json by_address = dev_tools.Evaluate(home, QStringLiteral("__raceXhr"));
    const json by_api = dev_tools.Evaluate(home, QStringLiteral("__raceApi"));
    race.Stop();
    for (const json& tally : {by_address, by_api}) {
      ASSERT_TRUE(tally.is_object()) << tally;
      EXPECT_EQ(tally.value("outside", -1), 0) << tally;
      EXPECT_GT(tally.value("inside", 0), 0) << tally;
    }
    EXPECT_GT(race.swaps(), 0);
  }

  // The applet's own page may have a document opened only when the user agrees: the
  // question shows, and closing it declines.
  {
    SCOPED_TRACE("openDocument from the applet's page");
    dev_tools.Evaluate(home,
                       QStringLiteral("VelChatJSBridge.call('openDocument', {filePath: 'velfile://usr/e2e/own.txt'})"
                                      ".then(function (r) { window.__opened = r; }); true"));
    const XScreen::WindowId question = screen.WaitFor("权限请求", kWaitMs);
    ASSERT_NE(question, 0u) << "no question was shown";
    EXPECT_FALSE(dev_tools.Evaluate(home, QStringLiteral("!!window.__opened")).get<bool>())
        << "answered before the user";
    screen.Close(question);
    ASSERT_TRUE(dev_tools.WaitUntil(home, QStringLiteral("!!window.__opened"), kWaitMs));
    EXPECT_FALSE(Succeeded(dev_tools.Evaluate(home, QStringLiteral("__opened")), "openDocument"));
  }

  // The web page the third tab shows: it keeps its web-view road, opens documents only when
  // the user agrees, and sends nothing to addresses outside the applet's lists.
  // (The tab's page has the home page's address, so its answer is not looked for there.)
  dev_tools.Evaluate(home, QStringLiteral("VelChatJSBridge.call('switchTab', {url: '/pages/web/index'}); true"));
  const QString web = QStringLiteral("/samples/webview.html");
  ASSERT_TRUE(
      dev_tools.WaitUntil(web, QStringLiteral("!!(window.SampleLoopback && SampleLoopback.answers.length)"), kWaitMs))
      << SamplePageStates(dev_tools);
  const auto web_call = [&](const std::string& api, const json& params) {
    return PageCall(dev_tools, web, kWebCall, api, params);
  };
  {
    SCOPED_TRACE("openDocument from a web page");
    dev_tools.Evaluate(web, QStringLiteral("vk.miniProgram.callNativeAPI('invokeMiniProgramAPI', {name: 'openDocument',"
                                           " filePath: 'velfile://usr/e2e/own.txt'}).then(function (r) {"
                                           " window.__opened = r; }); true"));
    const XScreen::WindowId question = screen.WaitFor("权限请求", kWaitMs);
    ASSERT_NE(question, 0u) << "no question was shown";
    screen.Close(question);
    ASSERT_TRUE(dev_tools.WaitUntil(web, QStringLiteral("!!window.__opened"), kWaitMs));
    EXPECT_EQ(Member(dev_tools.Evaluate(web, QStringLiteral("__opened")), "errMsg"),
              "invokeMiniProgramAPI:fail permission denied, open velfile://usr/e2e/own.txt");
  }
  {
    SCOPED_TRACE("network from a web page");
    const QString server = QString::fromStdString(world.server().Url().toStdString());
    const std::string written = QUrl::fromLocalFile(outside_.path() + "/written").toString().toStdString();
    const std::string secret = QUrl::fromLocalFile(outside_.path() + "/secret").toString().toStdString();
    const json put = web_call("invokeMiniProgramAPI",
                              {{"name", "request"}, {"arg", {{"url", written}, {"method", "PUT"}, {"data", "evil"}}}});
    EXPECT_EQ(Member(put, "errMsg"), "invokeMiniProgramAPI:fail url not in domain list") << put;
    const json download = web_call("invokeMiniProgramAPI", {{"name", "downloadFile"}, {"url", secret}});
    EXPECT_EQ(Member(download, "errMsg"), "invokeMiniProgramAPI:fail url not in domain list") << download;
    EXPECT_FALSE(QFile::exists(outside_.path() + "/written"));
    // Web addresses still go out.
    const std::string page_address = (server + web).toStdString();
    const json fetched = web_call("invokeMiniProgramAPI", {{"name", "request"}, {"arg", {{"url", page_address}}}});
    EXPECT_TRUE(Succeeded(fetched, "invokeMiniProgramAPI")) << fetched;
    EXPECT_NE(Member(fetched, "data").find("SampleLoopback"), std::string::npos);
    const json saved = web_call("invokeMiniProgramAPI", {{"name", "downloadFile"}, {"url", page_address}});
    EXPECT_TRUE(Succeeded(saved, "invokeMiniProgramAPI")) << saved;
    EXPECT_EQ(Member(saved, "tempFilePath").rfind("velfile://tmp/", 0), 0u) << saved;
  }
  EXPECT_TRUE(world.guard().QuitAll());
}

}  // namespace
}  // namespace veltor_test

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
