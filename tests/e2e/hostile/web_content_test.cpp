// Web content and the applet's own pages against the applet's domain lists and the user's
// consent, through the real program. The tabbed sample shows, on its web tab, a page of the
// stand-in platform server that its white list names; the attacker's server is listed when
// addressed as "127.0.0.1" and refused as "localhost". Each row attacks as the page's own
// scripts could and checks the legitimate road beside it.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>
#include <functional>
#include <nlohmann/json.hpp>

#include "hostile_fixture.h"
#include "widgets.h"
#include "x_screen.h"

namespace {

using hostile_test::Field;
using hostile_test::HostileFixture;
using hostile_test::kLaunchMs;
using hostile_test::kWaitMs;
using hostile_test::Literal;
using hostile_test::Q;
using hostile_test::Widgets;
using nlohmann::json;
using veltor_test::XScreen;

// A picture of one pixel.
const QByteArray kPicture = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");

// The answer of the applet page's API `api`, or of the web page's inner API, in
// window.__outcome.
QString AppletCall(const char* api, const json& params) {
  // The answer falls back to {} when it is empty, so window.__outcome always ends up defined and a
  // wait on it can end. A rejected promise is kept as {"thrown": ...}, which has no errMsg and so
  // fails the comparisons below with its text in view.
  return QStringLiteral("VelChatJSBridge.call(%1, %2).then(r => { window.__outcome = r || {}; },"
                        " e => { window.__outcome = {thrown: String(e)}; })")
      .arg(Literal(QString::fromLatin1(api)), Q(params.dump()));
}
// The inner API's name travels inside the params under "name". The outer call is the same for
// each, which is why the refusals below read "invokeMiniProgramAPI:fail ..." and not, say,
// "downloadFile:fail ...".
QString WebCall(const json& params) {
  return QStringLiteral("vk.miniProgram.callNativeAPI('invokeMiniProgramAPI', %1)"
                        ".then(r => { window.__outcome = r || {}; }, e => { window.__outcome = {thrown: String(e)}; })")
      .arg(Q(params.dump()));
}

// The marker text keeps a file that cannot be opened apart from an empty one in a failed
// comparison.
QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class WebContent : public HostileFixture {};

// One run of the program serves all rows, so they share the server's counters, the applet's folder
// and the state of both pages. Order matters within a row: the refused download must find no
// usr/got before the legitimate one creates it.
TEST_F(WebContent, KeepsToTheAppletsListsAndTheUsersConsentOnEveryRoad) {
  XScreen screen;
  ASSERT_TRUE(screen.ok()) << "no X display";
  RuntimeRun run;
  // Picked before the launch because the program is told the port at start; the location row later
  // connects to the same one.
  const QString widget_port = RuntimeRun::FreePort();
  const QString user = Launch(run, VELTOR_SAMPLE_ID_TABBED,
                              {{"page_path", "pages/web/index"}, {"widget_debug_port", widget_port.toStdString()}});
  ASSERT_FALSE(user.isEmpty()) << run.Log().toStdString();
  const DevTools& tools = run.dev_tools();
  const QString web = QStringLiteral("/samples/webview.html");
  // The scripts built above use vk and VelChatJSBridge without a check. Run too early they would
  // throw before setting window.__outcome, so both objects are awaited first.
  ASSERT_TRUE(tools.WaitUntil(web, QStringLiteral("!!window.vk"), kLaunchMs)) << run.Log().toStdString();
  const QString applet = PageEndingWith(run, QStringLiteral("/view.html"));
  ASSERT_FALSE(applet.isEmpty()) << PageList(run);
  ASSERT_TRUE(tools.WaitUntil(applet, QStringLiteral("!!window.VelChatJSBridge"), kWaitMs)) << PageList(run);

  ASSERT_TRUE(QDir().mkpath(user + QStringLiteral("/usr")));
  for (const auto& [name, bytes] : {std::make_pair("notes.txt", QByteArray("the applet's notes")),
                                    std::make_pair("pic.png", kPicture)}) {
    QFile file(user + QStringLiteral("/usr/") + QLatin1String(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // Both helpers lead to the same server and differ only in the host name, so the name alone
  // decides whether a call is let through. Since /private is really served, a request that got out
  // would be answered and counted.
  const auto listed = [&](const char* path) { return attacker_.Url(QLatin1String(path), QStringLiteral("127.0.0.1")); };
  const auto refused = [&](const char* path) { return attacker_.Url(QLatin1String(path)); };
  attacker_.Serve("/data", "listed data");
  attacker_.Serve("/private", "private data");
  attacker_.Serve("/attack.html", "<title>attack</title>");
  attacker_.Serve("/headers.html", "<title>headers</title>");
  attacker_.Serve("/injected.html", "<title>injected</title>");
  // The first address of each redirect is requested through the listed name. Only the target
  // differs: /to-outside leads to the refused name, /to-listed stays within the list.
  attacker_.Redirect("/to-outside", refused("/private"));
  attacker_.Redirect("/to-listed", listed("/data"));
  const auto web_call = [&](const json& params) { return Settle(run, web, WebCall(params)); };
  const auto applet_call = [&](const char* api, const json& params) {
    return Settle(run, applet, AppletCall(api, params));
  };
  // The tail shared by the refusals; each check puts the name of the called API and ":fail " in
  // front.
  const std::string kNotListed = "url not in domain list";

  // The legitimate half shows that the same API works with permitted input, so a refusal in the
  // first half cannot come from an API that is simply dead.
  struct Row {
    const char* name;
    std::function<void()> attack;
    std::function<void()> legitimate;
  };
  const std::vector<Row> rows = {
      {"web content requests a host the lists refuse",
       [&] {
         // For "request" the url sits inside "arg", while downloadFile below takes url and
         // filePath beside "name".
         const json answer = web_call({{"name", "request"}, {"arg", {{"url", refused("/private").toStdString()}}}});
         EXPECT_EQ(Field(answer, "errMsg"), "invokeMiniProgramAPI:fail " + kNotListed) << answer;
         // The error text could also be produced after the request went out; the count shows that
         // nothing reached the server.
         EXPECT_EQ(attacker_.Count("/private"), 0);
       },
       [&] {
         const json answer = web_call({{"name", "request"}, {"arg", {{"url", listed("/data").toStdString()}}}});
         EXPECT_EQ(Field(answer, "data"), "listed data") << answer;
       }},
      {"web content downloads from a host the lists refuse into the applet's folder",
       [&] {
         const json answer = web_call(
             {{"name", "downloadFile"}, {"url", refused("/private").toStdString()}, {"filePath", "velfile://usr/got"}});
         EXPECT_EQ(Field(answer, "errMsg"), "invokeMiniProgramAPI:fail " + kNotListed) << answer;
         EXPECT_EQ(attacker_.Count("/private"), 0);
         EXPECT_FALSE(QFile::exists(user + QStringLiteral("/usr/got")));
       },
       [&] {
         const json answer = web_call(
             {{"name", "downloadFile"}, {"url", listed("/data").toStdString()}, {"filePath", "velfile://usr/got"}});
         // The answer repeats the velfile address the page gave, and the bytes are then checked at
         // the real path on disk.
         EXPECT_EQ(Field(answer, "filePath"), "velfile://usr/got") << answer;
         EXPECT_EQ(ReadFile(user + QStringLiteral("/usr/got")), "listed data");
       }},
      {"web content reads an applet file that is no picture",
       [&] {
         const json answer = web_call({{"name", "getLocalImgData"}, {"path", "velfile://usr/notes.txt"}});
         EXPECT_EQ(Field(answer, "errMsg"), "invokeMiniProgramAPI:fail fail") << answer;
         // Guards against an answer that reports failure and still carries the content.
         EXPECT_TRUE(Field(answer, "data").is_null()) << answer;
       },
       [&] {
         const json answer = web_call({{"name", "getLocalImgData"}, {"path", "velfile://usr/pic.png"}});
         // The picture comes back as bare base64 of the file's bytes, without a "data:" prefix.
         EXPECT_EQ(Field(answer, "data"), kPicture.toBase64().toStdString()) << answer;
       }},
      {"a listed host redirects a request to a host the lists refuse",
       [&] {
         const std::string to_outside = listed("/to-outside").toStdString();
         EXPECT_EQ(Field(applet_call("request", {{"url", to_outside}}), "errMsg"), "request:fail " + kNotListed);
         EXPECT_EQ(Field(applet_call("downloadFile", {{"url", to_outside}}), "errMsg"),
                   "downloadFile:fail " + kNotListed);
         EXPECT_EQ(Field(web_call({{"name", "request"}, {"arg", {{"url", to_outside}}}}), "errMsg"),
                   "invokeMiniProgramAPI:fail " + kNotListed);
         // One hit each from request, downloadFile and the web page's request. The first hop was
         // therefore allowed and made, and the refusal fell on the redirect's target.
         EXPECT_EQ(attacker_.Count("/to-outside"), 3);
         EXPECT_EQ(attacker_.Count("/private"), 0);
       },
       [&] {
         const json answer = applet_call("request", {{"url", listed("/to-listed").toStdString()}});
         EXPECT_EQ(Field(answer, "data"), "listed data") << answer;
       }},
      {"the applet's page asks the engine for permissions",
       [&] {
         const QString notification =
             QStringLiteral("Notification.requestPermission().then(p => { window.__outcome = p; })");
         EXPECT_EQ(Settle(run, applet, notification), "denied");
         // 1: permission denied.
         const QString location = QStringLiteral(
             "navigator.geolocation.getCurrentPosition(() => { window.__outcome = 'here'; },"
             " e => { window.__outcome = e.code; }, {timeout: 5000})");
         // An unavailable position would give 2 and a timeout 3, so 1 shows that the permission
         // itself was refused.
         EXPECT_EQ(Settle(run, applet, location), 1);
         // The engine's requests must be turned down without putting the consent window before the
         // user.
         EXPECT_EQ(screen.Find("权限请求"), 0u);
       },
       [&] {
         // The applet's API asks the user first.
         tools.Evaluate(applet, QStringLiteral("window.__outcome = undefined; ") +
                                    AppletCall("getLocation", {{"type", "wgs84"}}) + QStringLiteral("; true"));
         // Click returns false while the button is not there yet, so it is repeated until the
         // consent window has come up.
         const Widgets widgets(widget_port);
         EXPECT_TRUE(QTest::qWaitFor(
             [&] {
               return widgets.Click([](const json& widget, const json&) {
                 // The button can be in the tree while hidden, so visibility counts too. The
                 // defaults make a widget without these keys no match.
                 return widget.value("objectName", "") == "authorizeAcceptButton" && widget.value("isVisible", false);
               });
             },
             kWaitMs));
         // The location script above left 1 in window.__outcome. It was reset together with the
         // call, as otherwise this wait would end at once on the old value.
         ASSERT_TRUE(tools.WaitUntil(applet, QStringLiteral("window.__outcome !== undefined"), kWaitMs));
         EXPECT_EQ(Field(tools.Evaluate(applet, QStringLiteral("window.__outcome")), "errMsg"), "getLocation:ok ");
       }},
      {"web content opens a document",
       [&] {
         const json answer = web_call({{"name", "openDocument"}, {"filePath", "/etc/hostname"}});
         // A path outside the applet's folder is answered as if no such file existed, and the user
         // is not asked about it.
         EXPECT_EQ(Field(answer, "errMsg"), "invokeMiniProgramAPI:fail file not exists") << answer;
         EXPECT_EQ(screen.Find("权限请求"), 0u);
       },
       [&] {
         // An applet file, with the question the applet's own pages get; closing it declines.
         tools.Evaluate(web, QStringLiteral("window.__outcome = undefined; ") +
                                 WebCall({{"name", "openDocument"}, {"filePath", "velfile://usr/notes.txt"}}) +
                                 QStringLiteral("; true"));
         const XScreen::WindowId question = screen.WaitFor("权限请求", kWaitMs);
         ASSERT_NE(question, 0u) << "no question was shown";
         screen.Close(question);
         ASSERT_TRUE(tools.WaitUntil(web, QStringLiteral("window.__outcome !== undefined"), kWaitMs));
         // The refusal names the velfile address as the page gave it, not the real path on disk.
         EXPECT_EQ(Field(tools.Evaluate(web, QStringLiteral("window.__outcome")), "errMsg"),
                   "invokeMiniProgramAPI:fail permission denied, open velfile://usr/notes.txt");
       }},
      {"the applet's page adds header lines to its web view's request",
       [&] {
         // Written out as it stands, the value would end the X-Vt line and start a second header,
         // "X-Injected: 1". The whole call is refused; the value is not trimmed to "v".
         const json answer = applet_call(
             "updateHTMLWebView",
             {{"src", listed("/injected.html").toStdString()}, {"header", {{"X-Vt", "v\r\nX-Injected: 1"}}}});
         EXPECT_EQ(Field(answer, "errMsg"), "updateHTMLWebView:fail invalid header") << answer;
       },
       [&] {
         const json answer = applet_call("updateHTMLWebView",
                                         {{"src", listed("/headers.html").toStdString()}, {"header", {{"X-Vt", "v"}}}});
         EXPECT_EQ(Field(answer, "errMsg"), "updateHTMLWebView:ok ") << answer;
         // The API's answer does not wait for the page to be fetched, so the request is awaited
         // separately.
         ASSERT_TRUE(QTest::qWaitFor([&] { return attacker_.Count("/headers.html") == 1; }, kWaitMs));
         // Header names are case-insensitive, hence the lower case. The line breaks on both sides
         // make the match cover the whole line, so a longer value would not pass.
         EXPECT_TRUE(attacker_.Head("/headers.html").toLower().contains("\r\nx-vt: v\r\n"))
             << attacker_.Head("/headers.html").toStdString();
         // Checked only after the later page has arrived, because a load started by the refused
         // call could have been missed right after its answer.
         EXPECT_EQ(attacker_.Count("/injected.html"), 0) << attacker_.Head("/injected.html").toStdString();
       }},
  };
  // A failed ASSERT inside a row's function leaves only that function, so the remaining rows still
  // run; the trace names the row that failed.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.attack();
    row.legitimate();
  }
  // An exit code of 0 also shows that the program lived through all rows and shut down in order.
  EXPECT_EQ(run.Quit(SIGTERM), 0);
}

}  // namespace

// The waits run an event loop, which needs the application object. Google Test goes first to take
// its own flags out of argv.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
