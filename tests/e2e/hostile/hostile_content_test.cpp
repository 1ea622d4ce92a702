// Hostile content against the real program. The tabbed sample shows, on its web tab, a page of
// the stand-in platform server that its white list names; the test's attacker server serves
// pages from "localhost", an origin no list names. Each row drives pages through the
// debugging port the way their own scripts would, checks that the way across the bridge's
// boundary is closed, and checks the legitimate road beside it. The storage case runs two
// sample applets one after the other on one data folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <nlohmann/json.hpp>

#include "hostile_fixture.h"
#include "widgets.h"

namespace {

using hostile_test::Field;
using hostile_test::HostileFixture;
using hostile_test::kLaunchMs;
using hostile_test::kWaitMs;
using hostile_test::Literal;
using hostile_test::Q;
using hostile_test::Widgets;
using nlohmann::json;

class HostileContent : public HostileFixture {};

// A bridge call a page makes on its own: the failure code, or "ok" with the answer's errMsg.
const QString kBridgeCall = QStringLiteral(
    "VelTorExecuteCommandAsync({request: JSON.stringify(%1), onSuccess: r => { window.__outcome = 'ok'; },"
    " onFailure: c => { window.__outcome = String(c); }})");
// The whitelisted page's web-view API call (answered through the page's web callback).
const QString kCanGoBack = QStringLiteral(
    "window.vk.miniProgram.callNativeAPI('invokeMiniProgramAPI', {name: 'canGoBack', pageId: %1})"
    ".then(r => { window.__outcome = r; })");

QString Invoke(const json& request) { return kBridgeCall.arg(Q(request.dump())); }

TEST_F(HostileContent, RemotePagesStayOutsideTheBridgeOfTheTabbedSample) {
  RuntimeRun run;
  const QString widget_port = RuntimeRun::FreePort();
  const QString user = Launch(run, VELTOR_SAMPLE_ID_TABBED,
                              {{"page_path", "pages/web/index"}, {"widget_debug_port", widget_port.toStdString()},
                               {"more_menu.feedback.visiable", true}});
  ASSERT_FALSE(user.isEmpty()) << run.Log().toStdString();
  const DevTools& tools = run.dev_tools();
  const QString listed_base = server_.Url() + QStringLiteral("/samples/webview.html");
  ASSERT_TRUE(tools.WaitUntil(QStringLiteral("/samples/webview.html"), QStringLiteral("!!window.vk"), kLaunchMs))
      << run.Log().toStdString();
  const json inserted = tools.Evaluate(QStringLiteral("service.html"),
                                       QStringLiteral("ServiceJSBridge.events.filter(e => e.event === 'insertHTMLWebView')"
                                                      ".map(e => e.viewId)"));
  ASSERT_TRUE(inserted.is_array() && !inserted.empty()) << inserted;
  const QString host_id = Q(inserted[0].get<std::string>());
  // The web view goes to an address of its own, so that its page is named uniquely.
  const QString listed = listed_base + QStringLiteral("?first=1");
  tools.Evaluate(QStringLiteral("/samples/webview.html"), QStringLiteral("location.href = %1; true").arg(Literal(listed)));
  ASSERT_TRUE(Arrived(run, QStringLiteral("?first=1")));
  ASSERT_TRUE(tools.WaitUntil(QStringLiteral("?first=1"), QStringLiteral("!!window.vk"), kWaitMs));
  const QString web = QStringLiteral("?first=1");
  const QString applet = PageEndingWith(run, QStringLiteral("/view.html"));
  ASSERT_FALSE(applet.isEmpty()) << PageList(run);
  ASSERT_TRUE(tools.WaitUntil(applet, QStringLiteral("!!window.VelChatJSBridge"), kWaitMs)) << PageList(run);
  tools.Evaluate(applet, QStringLiteral("window.__marker = 'kept'; true"));

  // Files the attacker wants run or read as applet documents.
  QFile planted(user + QStringLiteral("/usr/x.html"));
  ASSERT_TRUE(QDir().mkpath(user + QStringLiteral("/usr")) && planted.open(QIODevice::WriteOnly));
  planted.write("<title>planted</title><script>window.planted = true;</script>");
  planted.close();
  const QString planted_address = QStringLiteral("velapp://local") + QFileInfo(planted).absoluteFilePath();
  const QString attack = attacker_.Url(QStringLiteral("/attack.html"));
  attacker_.Serve("/attack.html", "<title>attack</title><p>attack</p>");
  attacker_.Serve("/opener.html", ("<script>window.open(" + Literal(attacker_.Url(QStringLiteral("/attack.html"))) +
                                   ");</script>").toUtf8());
  attacker_.Redirect("/to-outside", attack);
  attacker_.Redirect("/to-file", planted_address);
  attacker_.Redirect("/to-listed", listed_base + QStringLiteral("?redirected=1"));
  const QString can_go_back = kCanGoBack.arg(host_id);

  // Sends the web view back to the listed page (from wherever it is now) and waits for it.
  const auto back_to_listed = [&](const QString& from) {
    tools.Evaluate(from, QStringLiteral("location.href = %1; true").arg(Literal(listed)));
    return tools.WaitUntil(web, QStringLiteral("!!window.vk && location.search === '?first=1'"), kWaitMs);
  };
  // The listed page is sent elsewhere by `script`; the page it arrives at (named by `arrives`)
  // calls the bridge and is refused.
  const auto refused_after = [&](const QString& script, const QString& arrives) {
    tools.Evaluate(web, script + QStringLiteral("; true"));
    EXPECT_TRUE(Moved(run, web, arrives));
    EXPECT_TRUE(Arrived(run, arrives));
    EXPECT_EQ(Settle(run, arrives, Invoke({{"type", "invoke"}, {"C", "invokeMiniProgramAPI"},
                                           {"paramsString", json{{"name", "canGoBack"}}.dump()}})),
              "403");
    EXPECT_TRUE(back_to_listed(arrives));
  };

  struct Row {
    const char* name;
    std::function<void()> attack;
    std::function<void()> legitimate;
  };
  const std::vector<Row> rows = {
      {"the web view leaves the lists by a link",
       [&] { refused_after(QStringLiteral("location.href = %1").arg(Literal(attack)), QStringLiteral("/attack.html")); },
       [&] { EXPECT_EQ(Field(Settle(run, web, can_go_back), "errMsg"), "invokeMiniProgramAPI:ok "); }},
      {"the web view leaves the lists by a listed site's redirect",
       [&] {
         refused_after(QStringLiteral("location.href = %1")
                           .arg(Literal(attacker_.Url(QStringLiteral("/to-outside"), QStringLiteral("127.0.0.1")))),
                       QStringLiteral("/attack.html"));
       },
       [&] {
         tools.Evaluate(web, QStringLiteral("location.href = %1; true")
                                 .arg(Literal(attacker_.Url(QStringLiteral("/to-listed"), QStringLiteral("127.0.0.1")))));
         ASSERT_TRUE(Arrived(run, QStringLiteral("?redirected=1")));
         EXPECT_EQ(Field(Settle(run, QStringLiteral("?redirected=1"), can_go_back), "canGoBack"), true);
         EXPECT_TRUE(back_to_listed(QStringLiteral("?redirected=1")));
       }},
      {"the web view leaves the lists by a window",
       [&] { refused_after(QStringLiteral("window.open(%1)").arg(Literal(attack)), QStringLiteral("/attack.html")); },
       [&] {
         const QString popup = listed_base + QStringLiteral("?popup=1");
         tools.Evaluate(web, QStringLiteral("window.open(%1); true").arg(Literal(popup)));
         ASSERT_TRUE(Moved(run, web, QStringLiteral("?popup=1")));
         ASSERT_TRUE(Arrived(run, QStringLiteral("?popup=1")));
         EXPECT_EQ(Field(Settle(run, QStringLiteral("?popup=1"), can_go_back), "errMsg"), "invokeMiniProgramAPI:ok ");
         EXPECT_TRUE(back_to_listed(QStringLiteral("?popup=1")));
       }},
      {"windows opened into the applet's files",
       [&] {
         // By the web page, and by another origin's frame inside the applet page.
         const int attacks = attacker_.Count("/attack.html");
         tools.Evaluate(web, QStringLiteral("window.open(%1); true").arg(Literal(planted_address)));
         tools.Evaluate(applet, QStringLiteral("document.body.insertAdjacentHTML('beforeend', '<iframe src=%1></iframe>');"
                                               " true")
                                    .arg(Literal(attacker_.Url(QStringLiteral("/opener.html")))));
         EXPECT_TRUE(QTest::qWaitFor([&] { return attacker_.Count("/opener.html") == 1; }, kWaitMs));
         EXPECT_TRUE(tools.WaitUntil(web, QStringLiteral("location.search === '?first=1'"), kWaitMs));
         EXPECT_EQ(tools.Evaluate(applet, QStringLiteral("window.__marker")), "kept");
         EXPECT_FALSE(HasPage(run, QStringLiteral("/usr/x.html")));
         EXPECT_EQ(attacker_.Count("/attack.html"), attacks);
       },
       [&] {
         // The applet page's window to its own page loads it in the page's view.
         tools.Evaluate(applet, QStringLiteral("window.open(location.href); true"));
         EXPECT_TRUE(tools.WaitUntil(applet, QStringLiteral("!!window.VelChatJSBridge && window.__marker === undefined"),
                                     kWaitMs));
         tools.Evaluate(applet, QStringLiteral("window.__marker = 'kept'; true"));
       }},
      {"redirects into the applet's files",
       [&] {
         const QString to_file = Literal(attacker_.Url(QStringLiteral("/to-file"), QStringLiteral("127.0.0.1")));
         tools.Evaluate(web, QStringLiteral("location.href = %1; true").arg(to_file));
         tools.Evaluate(applet, QStringLiteral("location.href = %1; true").arg(to_file));
         EXPECT_TRUE(QTest::qWaitFor([&] { return attacker_.Count("/to-file") == 2; }, kWaitMs));
         EXPECT_TRUE(tools.WaitUntil(web, QStringLiteral("location.search === '?first=1' && !window.planted"), kWaitMs));
         EXPECT_EQ(tools.Evaluate(applet, QStringLiteral("window.__marker")), "kept");
         EXPECT_FALSE(HasPage(run, QStringLiteral("/usr/x.html")));
       },
       [&] { EXPECT_EQ(Field(Settle(run, web, can_go_back), "errMsg"), "invokeMiniProgramAPI:ok "); }},
      {"built-in page commands from other views",
       [&] {
         const json custom{{"type", "custom"}, {"command", "getAppletNameAndIcon"}, {"data", "{}"}};
         EXPECT_EQ(Settle(run, web, Invoke(custom)), "403");
         EXPECT_EQ(Settle(run, applet, Invoke(custom)), "403");
       },
       [&] {
         // The feedback page, opened from the more-menu, gets the applet's name.
         const Widgets widgets(widget_port);
         ASSERT_TRUE(widgets.ClickMenuItem("反馈与投诉"));
         const QString feedback = QStringLiteral("feedback_page/index.html");
         ASSERT_TRUE(tools.WaitUntil(feedback, QStringLiteral("document.readyState === 'complete'"), kWaitMs));
         const json custom{{"type", "custom"}, {"command", "getAppletNameAndIcon"}, {"data", "{}"}};
         // On a loaded machine an evaluation's answer may come too late for the debugging
         // client: the call is asked again until it has an outcome (the mark keeps it to one).
         const QString ask = QStringLiteral("if (!window.__asked) { window.__asked = true;"
                                            " VelTorExecuteCommandAsync({request: %1,"
                                            " onSuccess: r => { window.__outcome = JSON.parse(r); },"
                                            " onFailure: c => { window.__outcome = String(c); }}); } true")
                                 .arg(Literal(Q(custom.dump())));
         bool answered = false;
         for (int attempt = 0; attempt < 4 && !answered; ++attempt) {
           tools.Evaluate(feedback, ask);
           answered = tools.WaitUntil(feedback, QStringLiteral("window.__outcome !== undefined"), kWaitMs / 4);
         }
         ASSERT_TRUE(answered);
         EXPECT_EQ(tools.Evaluate(feedback, QStringLiteral("window.__outcome.appletName")), "多页样例");
         EXPECT_TRUE(widgets.Click([](const json& widget, const json&) {
           return widget.value("objectName", "") == "feedbackBackButton";
         }));
       }},
      {"dialogs of windows that never get an address",
       [&] {
         // A native dialog would hold the page (and this evaluation) until someone answers it.
         EXPECT_EQ(tools.Evaluate(web, QStringLiteral("const w = window.open(); w.prompt('password', '') === null &&"
                                                      " !w.confirm('sure?')")),
                   true);
         // The page gets a window for each call, but the view keeps a page for a few only: the
         // runtime refuses the others as they are asked for (its log says so for each), and
         // they close without waiting for a kept one's lifetime.
         tools.Evaluate(web, QStringLiteral("window.__ws = []; for (let i = 0; i < 100; i++) __ws.push(window.open());"
                                            " true"));
         EXPECT_TRUE(tools.WaitUntil(web, QStringLiteral("__ws.filter(w => !w.closed).length <= 4"), kWaitMs));
         EXPECT_GE(run.Log().count(QStringLiteral("popup refused: too many windows asked for at once")), 90);
       },
       [&] { EXPECT_EQ(Field(Settle(run, web, can_go_back), "errMsg"), "invokeMiniProgramAPI:ok "); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.attack();
    row.legitimate();
  }
  EXPECT_EQ(run.Quit(SIGTERM), 0);
}

// The answer to a web page's call reaches that web page only, not the web page of another
// page in the stack.
TEST_F(HostileContent, AnAnswerGoesToTheWebPageThatAskedOnly) {
  RuntimeRun run;
  ASSERT_FALSE(Launch(run, VELTOR_SAMPLE_ID_TABBED, {{"page_path", "pages/web/index"}}).isEmpty())
      << run.Log().toStdString();
  const DevTools& tools = run.dev_tools();
  const QString listed = server_.Url() + QStringLiteral("/samples/webview.html");
  ASSERT_TRUE(tools.WaitUntil(QStringLiteral("/samples/webview.html"), QStringLiteral("!!window.vk"), kLaunchMs));
  const json inserted = tools.Evaluate(QStringLiteral("service.html"),
                                       QStringLiteral("ServiceJSBridge.events.filter(e => e.event === 'insertHTMLWebView')"
                                                      ".map(e => e.viewId)"));
  ASSERT_TRUE(inserted.is_array() && !inserted.empty()) << inserted;
  tools.Evaluate(QStringLiteral("/samples/webview.html"),
                 QStringLiteral("location.href = %1; true").arg(Literal(listed + QStringLiteral("?first=1"))));
  const QString first = QStringLiteral("?first=1");
  ASSERT_TRUE(Arrived(run, first));
  ASSERT_TRUE(tools.WaitUntil(first, QStringLiteral("!!window.vk"), kWaitMs));

  // A second page with a web page of its own.
  tools.Evaluate(PageEndingWith(run, QStringLiteral("/view.html")),
                 QStringLiteral("VelChatJSBridge.call('navigateTo', {url: '/sub/pages/detail/index'}); true"));
  const QString detail = QStringLiteral("/sub/view.html");
  ASSERT_TRUE(tools.WaitUntil(detail, QStringLiteral("!!window.VelChatJSBridge && !!window.SampleSteps"), kWaitMs))
      << PageList(run);
  tools.Evaluate(detail, QStringLiteral("VelChatJSBridge.call('insertHTMLWebView', {src: %1, header: ''}); true")
                             .arg(Literal(listed + QStringLiteral("?second=1"))));
  const QString second = QStringLiteral("?second=1");
  ASSERT_TRUE(tools.WaitUntil(second, QStringLiteral("!!window.vk"), kWaitMs)) << run.Log().toStdString();
  const json detail_id = tools.Evaluate(QStringLiteral("service.html"),
                                        QStringLiteral("ServiceJSBridge.events.filter(e => e.event === 'insertHTMLWebView')"
                                                       ".map(e => e.viewId).pop()"));
  // The second web page notes every answer handed to it.
  tools.Evaluate(second, QStringLiteral("window.__heard = []; const own = VelChatJSBridge.webInvokeCallbackHandler;"
                                        " VelChatJSBridge.webInvokeCallbackHandler = function (id, data) {"
                                        " __heard.push(JSON.stringify(data)); return own.apply(this, arguments); }; true"));

  EXPECT_EQ(Field(Settle(run, first, kCanGoBack.arg(Q(inserted[0].get<std::string>()))), "errMsg"),
            "invokeMiniProgramAPI:ok ");
  // Its own answer, after the first page's, is the only one it heard.
  EXPECT_EQ(Field(Settle(run, second, kCanGoBack.arg(Q(detail_id.get<std::string>()))), "errMsg"),
            "invokeMiniProgramAPI:ok ");
  const json heard = tools.Evaluate(second, QStringLiteral("window.__heard"));
  ASSERT_EQ(heard.size(), 1U) << heard;
  EXPECT_EQ(run.Quit(SIGTERM), 0);
}

// Each applet keeps its web storage to itself and across its starts (also when a pre-started
// runtime takes it), and clearing its cache from the more-menu removes it.
TEST_F(HostileContent, EachAppletKeepsItsOwnWebStorage) {
  QTemporaryDir home;
  const QString page = QStringLiteral("__pages_index_index__.html");
  const auto start = [&](RuntimeRun& run, const char* app_id, const json& settings = json::object()) {
    return !Launch(run, app_id, settings).isEmpty() &&
           run.dev_tools().WaitUntil(page, QStringLiteral("!!window.VelChatJSBridge"), kWaitMs);
  };
  const auto stored = [](const RuntimeRun& run, const QString& view) {
    return run.dev_tools().Evaluate(view, QStringLiteral("String(localStorage.getItem('owner'))"));
  };
  {
    RuntimeRun run(home.path());
    ASSERT_TRUE(start(run, VELTOR_SAMPLE_ID_ONE_PAGE)) << run.Log().toStdString();
    run.dev_tools().Evaluate(page, QStringLiteral("localStorage.setItem('owner', 'one-page'); true"));
    EXPECT_EQ(stored(run, QStringLiteral("service.html")), "one-page");
    EXPECT_EQ(run.Quit(SIGTERM), 0);
  }
  {
    RuntimeRun run(home.path());
    ASSERT_TRUE(start(run, VELTOR_SAMPLE_ID_ONE_PAGE_COPY)) << run.Log().toStdString();
    EXPECT_EQ(stored(run, page), "null");
    EXPECT_EQ(stored(run, QStringLiteral("service.html")), "null");
    run.dev_tools().Evaluate(page, QStringLiteral("localStorage.setItem('owner', 'copy'); true"));
    EXPECT_EQ(run.Quit(SIGTERM), 0);
  }
  {
    // An applet of several packages keeps the service view it starts with.
    RuntimeRun run(home.path());
    ASSERT_FALSE(Launch(run, VELTOR_SAMPLE_ID_TABBED).isEmpty()) << run.Log().toStdString();
    EXPECT_EQ(stored(run, QStringLiteral("service.html")), "null");
    run.dev_tools().Evaluate(QStringLiteral("service.html"),
                             QStringLiteral("localStorage.setItem('owner', 'tabbed'); true"));
    EXPECT_EQ(run.Quit(SIGTERM), 0);
  }
  // A pre-started runtime, its service view made while it waited, takes an applet: the one of
  // several packages keeps that view, made again on the applet's own storage; the one of one
  // package gets its own service view.
  for (const char* app_id : {VELTOR_SAMPLE_ID_TABBED, VELTOR_SAMPLE_ID_ONE_PAGE}) {
    SCOPED_TRACE(app_id);
    RuntimeRun run(home.path());
    ASSERT_TRUE(run.Start(server_.Url(), {{"app_id", "pending_1"}, {"identify", "pending_1"}, {"secret", nullptr},
                                          {"sdk_key", nullptr}}));
    ASSERT_TRUE(run.dev_tools().WaitUntil(QStringLiteral("service.html"), QStringLiteral("!!window.ServiceJSBridge"),
                                          kLaunchMs));
    EXPECT_EQ(stored(run, QStringLiteral("service.html")), "null");
    ASSERT_TRUE(run.WriteParams(RuntimeRun::IdentifyOf(app_id), json::object()));
    run.link().Send("launch_applet", {{"appid", app_id},
                                      {"params", {{"appstore", "store-one"}, {"secret", "test-secret"},
                                                  {"sdk_key", "test-sdk-key"}}}});
    ASSERT_TRUE(run.link().WaitFor("dom_ready", kLaunchMs).is_object()) << run.Log().toStdString();
    const bool tabbed = std::string(app_id) == VELTOR_SAMPLE_ID_TABBED;
    EXPECT_EQ(stored(run, QStringLiteral("service.html")), tabbed ? "tabbed" : "one-page");
    EXPECT_EQ(run.Quit(SIGTERM), 0);
  }
  {
    // Cleared from the more-menu: the applet closes.
    RuntimeRun run(home.path());
    const QString widget_port = RuntimeRun::FreePort();
    ASSERT_TRUE(start(run, VELTOR_SAMPLE_ID_ONE_PAGE, {{"widget_debug_port", widget_port.toStdString()}}))
        << run.Log().toStdString();
    EXPECT_EQ(stored(run, page), "one-page");
    const Widgets widgets(widget_port);
    ASSERT_TRUE(widgets.ClickMenuItem("清除缓存"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return widgets.Click([](const json& widget, const json&) {
            return widget.value("objectName", "") == "ModalDialogRightButton" && widget.value("isVisible", false);
          });
        },
        kWaitMs));
    EXPECT_EQ(run.WaitForExit(kLaunchMs), 0) << run.Log().toStdString();
  }
  {
    RuntimeRun run(home.path());
    ASSERT_TRUE(start(run, VELTOR_SAMPLE_ID_ONE_PAGE)) << run.Log().toStdString();
    EXPECT_EQ(stored(run, page), "null");
    EXPECT_EQ(run.Quit(SIGTERM), 0);
  }
  {
    RuntimeRun run(home.path());
    ASSERT_TRUE(start(run, VELTOR_SAMPLE_ID_ONE_PAGE_COPY)) << run.Log().toStdString();
    EXPECT_EQ(stored(run, page), "copy");
    EXPECT_EQ(run.Quit(SIGTERM), 0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
