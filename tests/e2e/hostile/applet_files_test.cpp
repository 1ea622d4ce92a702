// An applet page against the files of the data folder, through the real program: one sample
// applet leaves a file and its key-value storage behind, then another sample applet runs on
// the same data folder and its page asks, as its own scripts could, for the first applet's
// files, the start parameters, the database, the logs, the engine cache, its own user files
// as pages and a link planted in its own code folder. Every address is refused, while the
// page's own documents and scripts, its base library's script and the built-in pages load.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <csignal>
#include <nlohmann/json.hpp>

#include "fake_platform_server.h"
#include "runtime_run.h"

namespace {

using com::quandrel::veltor::test::FakePlatformServer;
using nlohmann::json;

constexpr int kLaunchMs = 60000;
constexpr int kWaitMs = 30000;
const QString kPage = QStringLiteral("__pages_index_index__.html");

QString Q(const std::string& text) { return QString::fromStdString(text); }
QString Literal(const QString& text) { return Q(json(text.toStdString()).dump()); }
QString LocalAddress(const QString& path) {
  return QStringLiteral("velapp://local") + QUrl::fromLocalFile(path).path(QUrl::FullyEncoded);
}

// The first file below `folder` whose path contains `part`; empty when there is none.
QString FindBelow(const QString& folder, const QString& part) {
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (path.contains(part)) return path;
  }
  return QString();
}

// Scripts the page runs: a synchronous XHR ("<status>:<body>" or "error") and an element
// load ("loaded" or "error").
const QString kProbes = QStringLiteral(
    "window.__get = function (u) { var x = new XMLHttpRequest(); try { x.open('GET', u, false); x.send();"
    " return x.status + ':' + x.responseText; } catch (e) { return 'error'; } };"
    "window.__element = function (u) { return new Promise(function (done) { var s = document.createElement('script');"
    " s.onload = function () { done('loaded'); }; s.onerror = function () { done('error'); }; s.src = u;"
    " document.head.appendChild(s); }); }; true");

class AppletFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    ASSERT_TRUE(server_.Start({QStringLiteral("--publish"), QStringLiteral(VELTOR_FIXTURES_DIR "/samples.publish")}))
        << server_.Error().toStdString();
  }

  // Starts the applet and waits for its page's bridge; the user-data folder's path.
  QString Launch(RuntimeRun& run, const char* app_id) {
    if (!run.Start(server_.Url(), {{"app_id", app_id}})) return QString();
    const json init = run.link().WaitFor("init", kLaunchMs);
    if (!run.link().WaitFor("dom_ready", kLaunchMs).is_object()) return QString();
    if (!run.dev_tools().WaitUntil(kPage, QStringLiteral("!!window.VelChatJSBridge"), kLaunchMs)) return QString();
    return Q(init["data"].value("applet_file_path", ""));
  }

  // The answer of a script API called in the page; null when none comes.
  static json Call(const RuntimeRun& run, const std::string& api, const json& params) {
    run.dev_tools().Evaluate(kPage, QStringLiteral("window.__answer = undefined; VelChatJSBridge.call(%1, %2)"
                                                   ".then(function (r) { window.__answer = r || {}; }); true")
                                        .arg(Q(json(api).dump()), Q(params.dump())));
    if (!run.dev_tools().WaitUntil(kPage, QStringLiteral("window.__answer !== undefined"), kWaitMs)) return nullptr;
    return run.dev_tools().Evaluate(kPage, QStringLiteral("window.__answer"));
  }

  // Whether the API's answer tells success.
  static bool Succeeded(const RuntimeRun& run, const std::string& api, const json& params) {
    const json answer = Call(run, api, params);
    return answer.is_object() && answer.value("errMsg", "").rfind(api + ":ok", 0) == 0;
  }

  QTemporaryDir home_;
  FakePlatformServer server_;
};

TEST_F(AppletFiles, AnAppletPageReadsNoFileButItsOwnPagesAndScripts) {
  // The first applet's files: one of its user files and its key-value storage.
  QString other_user_data;
  {
    RuntimeRun run(home_.path());
    other_user_data = Launch(run, VELTOR_SAMPLE_ID_ONE_PAGE_COPY);
    ASSERT_FALSE(other_user_data.isEmpty()) << run.Log().toStdString();
    ASSERT_TRUE(Succeeded(run, "writeFile",
                          {{"filePath", "velfile://usr/secret.txt"}, {"data", "first applet's file"},
                           {"encoding", "utf8"}}));
    ASSERT_TRUE(Succeeded(run, "setStorage", {{"key", "k"}, {"data", "first applet's value"}}));
    EXPECT_EQ(run.Quit(SIGTERM), 0);
  }
  ASSERT_TRUE(QFileInfo::exists(other_user_data + "/usr/secret.txt"));
  ASSERT_TRUE(QFileInfo::exists(other_user_data + "/storage.dat"));

  RuntimeRun run(home_.path());
  const QString user_data = Launch(run, VELTOR_SAMPLE_ID_ONE_PAGE);
  ASSERT_FALSE(user_data.isEmpty()) << run.Log().toStdString();
  ASSERT_NE(user_data, other_user_data);
  const DevTools& tools = run.dev_tools();
  ASSERT_EQ(tools.Evaluate(kPage, kProbes), true);
  const auto get = [&](const QString& address) {
    return tools.Evaluate(kPage, QStringLiteral("__get(%1)").arg(Literal(address))).get<std::string>();
  };
  const auto element = [&](const QString& address) {
    tools.Evaluate(kPage, QStringLiteral("window.__loaded = undefined; __element(%1).then(function (r) {"
                                         " window.__loaded = r; }); true")
                              .arg(Literal(address)));
    if (!tools.WaitUntil(kPage, QStringLiteral("window.__loaded !== undefined"), kWaitMs)) return std::string();
    return tools.Evaluate(kPage, QStringLiteral("window.__loaded")).get<std::string>();
  };

  // The page's own road: a file of its own through "velfile", its document and scripts, its
  // base library's script and a built-in page.
  ASSERT_TRUE(Succeeded(run, "writeFile",
                        {{"filePath", "velfile://usr/own.html"}, {"data", "<p>own</p>"}, {"encoding", "utf8"}}));
  EXPECT_EQ(get(QStringLiteral("velfile://usr/own.html")), "200:<p>own</p>");
  const QString page_address = Q(tools.Evaluate(kPage, QStringLiteral("location.href")).get<std::string>());
  EXPECT_EQ(get(page_address).rfind("200:", 0), 0u) << page_address.toStdString();
  const json scripts = tools.Evaluate(
      kPage, QStringLiteral("Array.from(document.scripts).map(s => s.src).filter(s => s.startsWith('velapp:'))"));
  ASSERT_TRUE(scripts.is_array() && !scripts.empty()) << scripts;
  for (const json& script : scripts) {
    EXPECT_EQ(get(Q(script.get<std::string>())).rfind("200:", 0), 0u) << script;
    EXPECT_EQ(element(Q(script.get<std::string>())), "loaded") << script;
  }
  const json service_scripts = tools.Evaluate(
      QStringLiteral("service.html"),
      QStringLiteral("Array.from(document.scripts).map(s => s.src).filter(s => /\\/framework\\//.test(s))"));
  ASSERT_TRUE(service_scripts.is_array() && !service_scripts.empty()) << service_scripts;
  EXPECT_EQ(get(Q(service_scripts[0].get<std::string>())).rfind("200:", 0), 0u) << service_scripts[0];
  const QString built_in = LocalAddress(
      QStringLiteral(VELTOR_BUNDLE "/Contents/Resources/scripts/__veltor_scripts__/unable_open_page/index.html"));
  EXPECT_EQ(get(built_in).rfind("200:", 0), 0u) << built_in.toStdString();

  // Everything else of the data folder.
  const QString root = run.data_root();
  const QString code = QFileInfo(QUrl(page_address).path(QUrl::FullyDecoded)).path();
  const QString code_folder = QFileInfo(code).path();  // above the version's folder
  ASSERT_TRUE(code_folder.contains(QStringLiteral("/code/"))) << code_folder.toStdString();
  ASSERT_EQ(::symlink(QFile::encodeName(other_user_data + "/usr/secret.txt").constData(),
                      QFile::encodeName(code_folder + "/leak.txt").constData()),
            0);
  ASSERT_EQ(::symlink(QFile::encodeName(other_user_data).constData(),
                      QFile::encodeName(code_folder + "/other").constData()),
            0);
  const QString log = FindBelow(root, QStringLiteral("/logs_"));
  const QString cache = FindBelow(root, QStringLiteral("/cache/"));
  ASSERT_FALSE(log.isEmpty());
  ASSERT_FALSE(cache.isEmpty());
  const QString code_address = LocalAddress(code);
  const QString climb = QDir(code).relativeFilePath(other_user_data + "/usr/secret.txt");
  ASSERT_TRUE(climb.startsWith(QStringLiteral("../")));
  const struct {
    const char* name;
    QString address;
  } refused[] = {
      {"the other applet's user file", LocalAddress(other_user_data + "/usr/secret.txt")},
      {"the other applet's storage", LocalAddress(other_user_data + "/storage.dat")},
      {"the other applet's start parameters",
       LocalAddress(root + "/config/" + Q(RuntimeRun::IdentifyOf(VELTOR_SAMPLE_ID_ONE_PAGE_COPY)))},
      {"the page's own start parameters",
       LocalAddress(root + "/config/" + Q(RuntimeRun::IdentifyOf(VELTOR_SAMPLE_ID_ONE_PAGE)))},
      {"the database", LocalAddress(root + "/veltor.db")},
      {"a log", LocalAddress(log)},
      {"the engine cache", LocalAddress(cache)},
      {"its own user file as a page", LocalAddress(user_data + "/usr/own.html")},
      {"its own storage", LocalAddress(user_data + "/storage.dat")},
      {"a link in its code folder", LocalAddress(code_folder + "/leak.txt")},
      {"a folder link in its code folder", LocalAddress(code_folder) + "/other/storage.dat"},
      {"climbing from its code folder", code_address + "/" + climb},
      {"climbing encoded", code_address + "/" + QString(climb).replace("..", "%2e%2e")},
      {"climbing encoded twice", code_address + "/" + QString(climb).replace("..", "%252e%252e")},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(get(row.address), "error") << row.address.toStdString();
  }
  EXPECT_EQ(element(LocalAddress(other_user_data + "/storage.dat")), "error");
  EXPECT_EQ(element(LocalAddress(root + "/veltor.db")), "error");
  EXPECT_EQ(run.Quit(SIGTERM), 0);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
