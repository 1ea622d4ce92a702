// The page stack of the real runtime program: the first page, the route APIs with their
// answers, "onAppRoute" and the page views that stay alive, sub-package scripts, web-page
// views under the applet's domain lists, and the host's relaunch and web-view API requests.
// Route calls are made from the service view through the debugging port; the live page views
// are the debugging targets that show an applet page.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <csignal>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "page_run_fixture.h"

namespace {

using nlohmann::json;
using page_tests::kLaunchMs;
using page_tests::kRouteMs;
using page_tests::kService;
using page_tests::PageRoutesTest;

struct RouteRow {
  const char* api;
  json params;
  const char* err_msg;     // the answer's errMsg
  const char* route;       // the "onAppRoute" the row adds (JSON text), or null
  int live_pages;          // the page views alive afterwards
};

TEST_F(PageRoutesTest, TheFirstPageAndEveryRouteOfTheTabbedApplet) {
  RuntimeRun run;
  Launch(run, VELTOR_SAMPLE_ID_TABBED, {{"page_path", "/sub/pages/detail/index"}, {"start_params", "a=1&b=2"}});
  json routes = Routes(run);
  ASSERT_EQ(routes.size(), 1U);
  EXPECT_EQ(routes[0][0], R"({"openType":"appLaunch","path":"sub/pages/detail/index","query":{"a":"1","b":"2"}})");
  const std::string first_id = routes[0][1];
  const json loaded = Events(run, "DOMContentLoaded");
  ASSERT_EQ(loaded.size(), 1U);
  EXPECT_EQ(json::parse(loaded[0][0].get<std::string>())["webviewIds"], json::array({std::stoll(first_id)}));
  EXPECT_EQ(loaded[0][1], first_id);
  // The main package's scripts are in the service before the sub-package's, as page addresses.
  const json scripts = Eval(run, QStringLiteral("Array.from(document.scripts).map(s => s.src)"
                                                ".filter(s => /app-service|sub-service/.test(s))"));
  ASSERT_EQ(scripts.size(), 2U) << scripts.dump();
  EXPECT_NE(scripts[0].get<std::string>().find("/app-service.js"), std::string::npos);
  EXPECT_NE(scripts[1].get<std::string>().find("/sub/sub-service.js"), std::string::npos);
  EXPECT_EQ(scripts[0].get<std::string>().rfind("velapp://local/", 0), 0U);
  EXPECT_TRUE(WaitForLivePages(run, 1));

  const std::vector<RouteRow> rows = {
      {"navigateTo", {{"url", "/pages/list/index"}}, "navigateTo:fail url is tab", nullptr, 1},
      {"navigateTo", {{"url", "/pages/none/index"}}, "navigateTo:fail url not in page list", nullptr, 1},
      {"navigateTo", {{"url", "/sub/pages/form/index.html?x=1#frag"}}, "navigateTo:ok ",
       R"({"openType":"navigateTo","path":"sub/pages/form/index","query":{"x":"1#frag"}})", 2},
      {"redirectTo", {{"url", "sub/pages/detail/index?r=1"}}, "redirectTo:ok ",
       R"({"openType":"redirectTo","path":"sub/pages/detail/index","query":{"r":"1"}})", 2},
      {"redirectTo", {{"url", "pages/home/index"}}, "redirectTo:fail url is tab", nullptr, 2},
      {"switchTab", {{"url", "sub/pages/detail/index"}}, "switchTab:fail url not in tab list", nullptr, 2},
      {"reLaunch", {{"url", "/pages/none"}}, "reLaunch:fail url not in page list", nullptr, 2},
      // Five steps back from two pages: the stack empties and the entry page opens again.
      {"navigateBack", {{"delta", 5}}, "navigateBack:ok ",
       R"({"openType":"reLaunch","path":"pages/home/index","query":{"a":"1","b":"2"}})", 1},
      {"navigateBack", json::object(), "navigateBack:fail navigateBack on top", nullptr, 1},
      {"navigateTo", {{"url", "sub/pages/detail/index"}}, "navigateTo:ok ",
       R"({"openType":"navigateTo","path":"sub/pages/detail/index"})", 2},
      {"navigateTo", {{"url", "sub/pages/form/index"}}, "navigateTo:ok ",
       R"({"openType":"navigateTo","path":"sub/pages/form/index"})", 3},
      {"navigateBack", {{"delta", 2}}, "navigateBack:ok ", R"({"openType":"navigateBack","path":"pages/home/index","query":{"a":"1","b":"2"}})", 1},
      {"navigateTo", {{"url", "sub/pages/detail/index"}}, "navigateTo:ok ",
       R"({"openType":"navigateTo","path":"sub/pages/detail/index"})", 2},
      // The home tab stays cached, the page above it goes.
      {"switchTab", {{"url", "/pages/list/index?dropped=1"}}, "switchTab:ok ",
       R"({"openType":"switchTab","path":"pages/list/index"})", 2},
      {"switchTab", {{"url", "pages/home/index"}}, "switchTab:ok ",
       R"({"openType":"switchTab","path":"pages/home/index"})", 2},
      {"reLaunch", {{"url", "/sub/pages/form/index?k=v"}}, "reLaunch:ok ",
       R"({"openType":"reLaunch","path":"sub/pages/form/index","query":{"k":"v"}})", 1},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    const RouteRow& row = rows[i];
    SCOPED_TRACE("row " + std::to_string(i) + ": " + row.api + " " + row.params.dump());
    const size_t before = Routes(run).size();
    const json answer = Call(run, row.api, row.params);
    ASSERT_TRUE(answer.is_object()) << run.Log().toStdString();
    EXPECT_EQ(answer.value("errMsg", ""), row.err_msg);
    if (row.route) {
      ASSERT_TRUE(WaitForRoutes(run, before + 1));
      routes = Routes(run);
      EXPECT_EQ(routes.size(), before + 1);
      EXPECT_EQ(routes.back()[0], row.route);
    } else {
      EXPECT_EQ(Routes(run).size(), before);
    }
    EXPECT_TRUE(WaitForLivePages(run, row.live_pages)) << Targets(run, "view.html");
  }
  // The home tab made by the relaunch is the one view that comes back and is shown again from
  // the cache; its tab tap came once, when its document loaded.
  routes = Routes(run);
  std::vector<std::string> home_ids;
  for (const json& route : routes) {
    if (json::parse(route[0].get<std::string>())["path"] == "pages/home/index") home_ids.push_back(route[1]);
  }
  ASSERT_EQ(home_ids.size(), 3U);
  EXPECT_EQ(home_ids[1], home_ids[0]);
  EXPECT_EQ(home_ids[2], home_ids[0]);
  const json taps = Events(run, "onTabItemTap");
  ASSERT_EQ(taps.size(), 2U) << taps.dump();
  EXPECT_EQ(taps[0][0], R"({"index":0,"pagePath":"pages/home/index.html","text":""})");
  EXPECT_EQ(taps[1][0], R"({"index":1,"pagePath":"pages/list/index.html","text":""})");
  EXPECT_EQ(run.Quit(SIGTERM), 0);
}

TEST_F(PageRoutesTest, QuickCallsRunInOrderEachAfterThePreviousEnded) {
  RuntimeRun run;
  Launch(run, VELTOR_SAMPLE_ID_TABBED, {});
  const int first = Start(run, "navigateTo", {{"url", "sub/pages/detail/index?q=1"}});
  const int second = Start(run, "navigateTo", {{"url", "sub/pages/form/index?q=2"}});
  const int third = Start(run, "navigateBack", json::object());
  EXPECT_EQ(Answer(run, first).value("errMsg", ""), "navigateTo:ok ");
  EXPECT_EQ(Answer(run, second).value("errMsg", ""), "navigateTo:ok ");
  EXPECT_EQ(Answer(run, third).value("errMsg", ""), "navigateBack:ok ");
  ASSERT_TRUE(WaitForRoutes(run, 4));
  const json routes = Routes(run);
  ASSERT_EQ(routes.size(), 4U);
  EXPECT_EQ(routes[1][0], R"({"openType":"navigateTo","path":"sub/pages/detail/index","query":{"q":"1"}})");
  EXPECT_EQ(routes[2][0], R"({"openType":"navigateTo","path":"sub/pages/form/index","query":{"q":"2"}})");
  EXPECT_EQ(routes[3][0], R"({"openType":"navigateBack","path":"sub/pages/detail/index","query":{"q":"1"}})");
  EXPECT_EQ(routes[3][1], routes[1][1]);
  EXPECT_TRUE(WaitForLivePages(run, 2));
  EXPECT_EQ(run.Quit(SIGTERM), 0);
}

TEST_F(PageRoutesTest, TheHostsBackButtonGoesBackAndAnswersWithItsCallbackId) {
  RuntimeRun run;
  Launch(run, VELTOR_SAMPLE_ID_TABBED, {});
  ASSERT_EQ(Call(run, "navigateTo", {{"url", "sub/pages/detail/index"}}).value("errMsg", ""), "navigateTo:ok ");
  ASSERT_TRUE(WaitForLivePages(run, 2));
  auto answers = [&run] {
    json found = json::array();
    for (const json& envelope : run.link().received()) {
      if (envelope.value("type", "") == "back_button_click") found.push_back(envelope["data"]);
    }
    return found;
  };
  run.link().Send("back_button_click", {{"callback_id", 41}});
  ASSERT_TRUE(WaitForRoutes(run, 3));
  EXPECT_EQ(Routes(run).back()[0], R"({"openType":"navigateBack","path":"pages/home/index"})");
  EXPECT_TRUE(WaitForLivePages(run, 1));
  // On the only page the button changes nothing; a click without an id gets no answer.
  run.link().Send("back_button_click", {{"callback_id", 0}});
  run.link().Send("back_button_click", {{"callback_id", 42}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers().size() >= 2; }, kRouteMs)) << answers().dump();
  EXPECT_EQ(answers(), json::array({{{"callback_id", 41}, {"close_window", true}},
                                    {{"callback_id", 42}, {"close_window", false}}}));
  EXPECT_EQ(Routes(run).size(), 3U);
  EXPECT_EQ(run.Quit(SIGTERM), 0);
}

TEST_F(PageRoutesTest, ARouteCalledBeforeTheFirstPageWaitsForItThenRuns) {
  // The first page's sub-package arrives late (the applet starts once it is there): the service
  // view is up well before that page.
  const std::string sub = std::string("/files/") + VELTOR_SAMPLE_ID_TABBED + "/1.0.0/sub.vkpkg";
  const json rule = server_->Command({{"cmd", "rule"}, {"match", {{"path", sub}}}, {"action", {{"delay_ms", 10000}}}});
  ASSERT_EQ(rule.value("ok", false), true) << rule.dump();
  RuntimeRun run;
  ASSERT_TRUE(
      run.Start(server_->Url(), {{"app_id", VELTOR_SAMPLE_ID_TABBED}}, {{"page_path", "sub/pages/detail/index"}}));
  ASSERT_TRUE(run.dev_tools().WaitUntil(kService, QStringLiteral("window.ServiceJSBridge && ServiceJSBridge.events"),
                                        kLaunchMs))
      << run.Log().toStdString();
  const int call = Start(run, "navigateTo", {{"url", "sub/pages/form/index?early=1"}});
  EXPECT_EQ(Routes(run).size(), 0U);
  EXPECT_EQ(Answer(run, call).value("errMsg", ""), "navigateTo:ok ") << run.Log().toStdString();
  ASSERT_TRUE(WaitForRoutes(run, 2));
  const json routes = Routes(run);
  ASSERT_EQ(routes.size(), 2U);
  EXPECT_EQ(routes[0][0], R"({"openType":"appLaunch","path":"sub/pages/detail/index"})");
  EXPECT_EQ(routes[1][0], R"({"openType":"navigateTo","path":"sub/pages/form/index","query":{"early":"1"}})");
  EXPECT_TRUE(WaitForLivePages(run, 2));
  EXPECT_EQ(run.Quit(SIGTERM), 0);
}

TEST_F(PageRoutesTest, APageMissingFromTheListOpensTheMissingPageNotice) {
  RuntimeRun run;
  Launch(run, VELTOR_SAMPLE_ID_TABBED, {{"page_path", "pages/gone/index"}, {"start_params", "z=9"}});
  const json routes = Routes(run);
  ASSERT_EQ(routes.size(), 1U);
  EXPECT_EQ(routes[0][0], R"({"notFound":true,"openType":"appLaunch","path":"pages/gone/index","query":{"z":"9"}})");
  ASSERT_TRUE(run.dev_tools().WaitUntil(QStringLiteral("unable_open_page"),
                                        QStringLiteral("window.__calls && window.__calls.length > 0")));
  EXPECT_EQ(run.dev_tools().Evaluate(QStringLiteral("unable_open_page"), QStringLiteral("window.__calls")),
            json::array({json::array({"PATH_NOT_EXISTS", "", ""})}));
  EXPECT_EQ(run.dev_tools().Evaluate(QStringLiteral("unable_open_page"),
                                     QStringLiteral("window.__veltor_language_data__.title")),
            "无法打开页面");
  // The queue is open: a route runs.
  EXPECT_EQ(Call(run, "reLaunch", {{"url", "pages/list/index"}}).value("errMsg", ""), "reLaunch:ok ");
  EXPECT_EQ(run.Quit(SIGTERM), 0);
}

TEST_F(PageRoutesTest, WebPageViewsTheHostsWebApiAndRelaunch) {
  RuntimeRun run;
  Launch(run, VELTOR_SAMPLE_ID_TABBED, {{"page_path", "pages/web/index"}});
  // The web tab embeds the loopback page, which the domain list allows.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Targets(run, "/samples/webview.html") == 1; }, kRouteMs))
      << run.Log().toStdString();
  ASSERT_TRUE(WaitForEvents(run, "insertHTMLWebView", 1));
  const QString web = QStringLiteral("/samples/webview.html");
  ASSERT_TRUE(run.dev_tools().WaitUntil(web, QStringLiteral("window.vk && window.vk.miniProgram")));
  ASSERT_EQ(run.dev_tools().Evaluate(web, QStringLiteral("window.vk.miniProgram.registerWebApi('sample_echo',"
                                                         " p => { window.__echoed = p; return {echo: p}; }); true")),
            true);
  run.link().Send("invoke_web_api", {{"api_name", "sample_echo"}, {"params", R"({"v":"it's"})"}, {"callbackid", 7}});
  ASSERT_TRUE(run.dev_tools().WaitUntil(web, QStringLiteral("window.__echoed !== undefined")));
  EXPECT_EQ(run.dev_tools().Evaluate(web, QStringLiteral("window.__echoed")), (json{{"v", "it's"}}));

  // The web page asks whether its view can go back: not on its first document, yes once it
  // has moved on to a second one.
  const json inserted = Events(run, "insertHTMLWebView");
  const long long host_id = std::stoll(inserted[0][1].get<std::string>());
  const QString can_go_back = QStringLiteral(
      "window.vk.miniProgram.callNativeAPI('invokeMiniProgramAPI', {name: 'canGoBack', pageId: %1})"
      ".then(r => window.__canGoBack = r); true").arg(host_id);
  run.dev_tools().Evaluate(web, can_go_back);
  ASSERT_TRUE(run.dev_tools().WaitUntil(web, QStringLiteral("window.__canGoBack !== undefined")))
      << run.Log().toStdString();
  EXPECT_EQ(run.dev_tools().Evaluate(web, QStringLiteral("window.__canGoBack.canGoBack")), false);
  run.dev_tools().Evaluate(web, QStringLiteral("location.href = '/samples/webview.html?second=1'; true"));
  const QString second = QStringLiteral("/samples/webview.html?second=1");
  ASSERT_TRUE(run.dev_tools().WaitUntil(second, QStringLiteral("window.vk && window.vk.miniProgram")));
  run.dev_tools().Evaluate(second, can_go_back);
  ASSERT_TRUE(run.dev_tools().WaitUntil(second, QStringLiteral("window.__canGoBack !== undefined")));
  EXPECT_EQ(run.dev_tools().Evaluate(second, QStringLiteral("window.__canGoBack.canGoBack")), true);

  // A relaunch: the service hears the launch data first, then the new page's route.
  const size_t before = Routes(run).size();
  run.link().Send("relaunch_notify",
                  {{"page_path", "/pages/list/index"}, {"start_params", "k=v&k2=w"}, {"referrerInfo", "ref"}});
  ASSERT_TRUE(WaitForRoutes(run, before + 1));
  const json events = Eval(run, QStringLiteral("ServiceJSBridge.events.filter(e => e.event === 'onAppRoute' ||"
                                               " e.event === 'onAppEnterForeground').slice(-2)"
                                               ".map(e => [e.event, JSON.stringify(e.data), e.viewId])"));
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0], json::array({"onAppEnterForeground",
                                    R"({"path":"pages/list/index","query":{"k":"v","k2":"w"},"referrerInfo":"ref"})",
                                    "0"}));
  EXPECT_EQ(events[1][0], "onAppRoute");
  EXPECT_EQ(events[1][1], R"({"openType":"reLaunch","path":"pages/list/index","query":{"k":"v","k2":"w"}})");
  // The relaunch left no page of before alive, the web-page view included.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Targets(run, "/samples/webview.html") == 0; }, 15000));
  EXPECT_TRUE(WaitForLivePages(run, 1));

  // An address outside the white list shows the blocked page, with the origin without port.
  const QString page = QStringLiteral("view.html");
  ASSERT_TRUE(run.dev_tools().WaitUntil(page, QStringLiteral("window.VelChatJSBridge")));
  // The arguments spell the key with an escape: the policy still sees the address.
  run.dev_tools().Evaluate(page, QStringLiteral(R"JS(window.VelTorExecuteCommandAsync({request: JSON.stringify({
      type: 'invoke', command: 'postMessage', C: 'insertHTMLWebView', callbackId: 9,
      paramsString: '{"\\u0073rc": "https://blocked.invalid:8443/x"}'})}); true)JS"));
  ASSERT_TRUE(run.dev_tools().WaitUntil(QStringLiteral("unable_open_page"),
                                        QStringLiteral("window.__calls && window.__calls.length > 0")));
  EXPECT_EQ(run.dev_tools().Evaluate(QStringLiteral("unable_open_page"), QStringLiteral("window.__calls")),
            json::array({json::array({"DOMAIN_ERROR", "VZ_DOMAIN_NOT_IN_WHITELIST", "https://blocked.invalid"})}));
  EXPECT_EQ(run.Quit(SIGTERM), 0);
}

TEST_F(PageRoutesTest, APageRequestsAnswersAndForgedMarkersThatRunNothing) {
  RuntimeRun run;
  Launch(run, VELTOR_SAMPLE_ID_TABBED, {});
  const QString home = QStringLiteral("view.html");
  ASSERT_TRUE(run.dev_tools().WaitUntil(home, QStringLiteral("window.VelChatJSBridge")));
  // A page claims the relay markers that run their text as a script; the publish after them
  // reaches the service once they have been handled.
  run.dev_tools().Evaluate(home, QStringLiteral(R"JS(
      for (const mark of ['__execute_service_bridge', '__execute_js_bridge', '__postmessage_to_webview__']) {
        window.VelTorExecuteCommandAsync({request: JSON.stringify({type: 'event', event: 'forged',
            extraCommand: mark, C: 'insertHTMLWebView', paramsString: 'window.__forged = 1;'})});
      }
      VelChatJSBridge.publish('after_forged', {}); true)JS"));
  ASSERT_TRUE(WaitForEvents(run, "after_forged", 1));
  EXPECT_EQ(run.dev_tools().Evaluate(home, QStringLiteral("typeof window.__forged")), "undefined");
  EXPECT_EQ(Targets(run, "unable_open_page"), 0);

  // Images of the code folder come back as data addresses; a path out of it has no bytes.
  run.dev_tools().Evaluate(home, QStringLiteral(R"JS(
      for (const src of ['logo.png', '../../../../../../../../etc/passwd.png']) {
        window.VelTorExecuteCommandAsync({request: JSON.stringify({type: 'event',
            event: 'custom_event_getImageBase64', paramsString: JSON.stringify({src: src})})});
      } true)JS"));
  const QString images = QStringLiteral("VelChatJSBridge.events.filter(e => e.event === 'custom_event_getImageBase64')");
  ASSERT_TRUE(run.dev_tools().WaitUntil(home, images + QStringLiteral(".length === 2")));
  const json answers = run.dev_tools().Evaluate(home, images + QStringLiteral(".map(e => e.data.data)"));
  EXPECT_EQ(answers[0].get<std::string>().rfind("data:image/png;base64,iVBORw0KGgo", 0), 0U) << answers.dump();
  EXPECT_EQ(answers[1], "data:image/png;base64,");

  // Base64 image data becomes a temporary file of the applet; data that is no image fails.
  run.dev_tools().Evaluate(home, QStringLiteral(R"JS(window.__files = [];
      const pixel = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';
      VelChatJSBridge.call('base64ToTempFilePath', {base64Data: pixel, fileType: 'jpg'})
        .then(r => window.__files.push(r))
        .then(() => VelChatJSBridge.call('base64ToTempFilePath', {base64Data: 'bm90IGFuIGltYWdl'}))
        .then(r => window.__files.push(r)); true)JS"));
  ASSERT_TRUE(run.dev_tools().WaitUntil(home, QStringLiteral("window.__files.length === 2")));
  const json files = run.dev_tools().Evaluate(home, QStringLiteral("window.__files"));
  EXPECT_EQ(files[0].value("errMsg", ""), "base64ToTempFilePath:ok ");
  const std::string path = files[0].value("tempFilePath", "");
  EXPECT_EQ(path.rfind("velfile://", 0), 0U) << path;
  EXPECT_EQ(path.substr(path.size() - 4), ".JPG");
  EXPECT_EQ(files[1].value("errMsg", "").rfind("base64ToTempFilePath:fail", 0), 0U) << files.dump();

  // A map request of the page reaches the program's map handler, which removes the page's map
  // component by its id and answers.
  run.dev_tools().Evaluate(home, QStringLiteral(R"JS(window.__mapCalls = [];
      window.__mapBridges = {m1: {emit: (...args) => window.__mapCalls.push(args)}};
      VelChatJSBridge.call('removeNativeMap', {mapId: 'm1'}).then(r => window.__mapAnswer = r); true)JS"));
  ASSERT_TRUE(run.dev_tools().WaitUntil(home, QStringLiteral("window.__mapAnswer !== undefined")))
      << run.Log().toStdString();
  EXPECT_EQ(run.dev_tools().Evaluate(home, QStringLiteral("window.__mapAnswer.errMsg")), "removeNativeMap:ok ");
  EXPECT_EQ(run.dev_tools().Evaluate(home, QStringLiteral("window.__mapCalls")),
            json::array({json::array({"destroy"})}));
  EXPECT_EQ(run.Quit(SIGTERM), 0);
}

TEST_F(PageRoutesTest, APoppedPageHearsItsUnloadBeforeItsViewGoes) {
  RuntimeRun run;
  Launch(run, VELTOR_SAMPLE_ID_TABBED, {});
  ASSERT_EQ(Call(run, "navigateTo", {{"url", "sub/pages/detail/index"}}).value("errMsg", ""), "navigateTo:ok ");
  const QString detail = QStringLiteral("/sub/view.html");
  ASSERT_TRUE(run.dev_tools().WaitUntil(detail, QStringLiteral("window.VelChatJSBridge")));
  // The page's last words go through the synchronous road: they are stored before the view goes.
  ASSERT_EQ(run.dev_tools().Evaluate(detail, QStringLiteral(R"JS(VelChatJSBridge.on('pageonunload', () =>
      VelChatJSBridge.callSync('setStorageSync', {key: 'last_words', data: 'detail unloaded'})); true)JS")),
            true);
  ASSERT_EQ(Call(run, "navigateBack", json::object()).value("errMsg", ""), "navigateBack:ok ");
  EXPECT_TRUE(QTest::qWaitFor([&] { return Targets(run, "/sub/view.html") == 0; }, 15000));
  EXPECT_TRUE(WaitForLivePages(run, 1));
  const json stored = Eval(run, QStringLiteral("JSON.stringify(ServiceJSBridge.callSync('getStorageSync', {key: 'last_words'}))"));
  EXPECT_NE(stored.get<std::string>().find("detail unloaded"), std::string::npos) << stored.dump();
  EXPECT_EQ(run.Quit(SIGTERM), 0);
}

TEST_F(PageRoutesTest, FramesetModeRefusesItsRoutesAndMarksTheTabThatStaysVisible) {
  RuntimeRun run;
  Launch(run, VELTOR_SAMPLE_ID_FRAMESET, {});
  EXPECT_EQ(Routes(run)[0][0], R"({"openType":"appLaunch","path":"pages/nav/index"})");
  EXPECT_EQ(Call(run, "redirectTo", {{"url", "pages/detail/index"}}).value("errMsg", ""),
            "redirectTo:fail redirect from a tabbar page in frameset mode");
  EXPECT_EQ(Call(run, "reLaunch", {{"url", "pages/detail/index"}}).value("errMsg", ""),
            "reLaunch:fail reLaunch a non-tabbar page in frameset mode");
  EXPECT_EQ(Call(run, "navigateTo", {{"url", "pages/detail/index"}}).value("errMsg", ""), "navigateTo:ok ");
  ASSERT_TRUE(WaitForRoutes(run, 2));
  EXPECT_EQ(Routes(run)[1][0], R"({"noOnHide":true,"openType":"navigateTo","path":"pages/detail/index"})");
  EXPECT_EQ(Call(run, "navigateBack", json::object()).value("errMsg", ""), "navigateBack:ok ");
  ASSERT_TRUE(WaitForRoutes(run, 3));
  EXPECT_EQ(Routes(run)[2][0], R"({"noOnShow":true,"openType":"navigateBack","path":"pages/nav/index"})");
  EXPECT_EQ(run.Quit(SIGTERM), 0);
}

TEST_F(PageRoutesTest, ASubPackageThatCannotBeFetchedFailsItsRouteAndLaterRoutesRun) {
  // Every download of the sub-package fails: the background fetch of the home page's preload
  // rule, and the one the route starts.
  const std::string sub = std::string("/files/") + VELTOR_SAMPLE_ID_TABBED + "/1.0.0/sub.vkpkg";
  const json rule = server_->Command({{"cmd", "rule"}, {"match", {{"path", sub}}}, {"action", {{"status", 404}}}});
  ASSERT_EQ(rule.value("ok", false), true) << rule.dump();
  RuntimeRun run;
  Launch(run, VELTOR_SAMPLE_ID_TABBED, {});
  EXPECT_EQ(Call(run, "navigateTo", {{"url", "sub/pages/detail/index"}}).value("errMsg", ""),
            "navigateTo:fail navigate fail");
  EXPECT_EQ(Call(run, "switchTab", {{"url", "pages/list/index"}}).value("errMsg", ""), "switchTab:ok ");
  // Once the package can be fetched, its page opens.
  ASSERT_EQ(server_->Command({{"cmd", "clear_rules"}}).value("ok", false), true);
  EXPECT_EQ(Call(run, "navigateTo", {{"url", "sub/pages/detail/index"}}).value("errMsg", ""), "navigateTo:ok ");
  EXPECT_EQ(run.Quit(SIGTERM), 0);
}

TEST_F(PageRoutesTest, AReloadedPageEndsNoRouteItDidNotStart) {
  // The sub-package arrives late, so the route to its page waits while another page reloads.
  const std::string sub = std::string("/files/") + VELTOR_SAMPLE_ID_TABBED + "/1.0.0/sub.vkpkg";
  const json rule = server_->Command({{"cmd", "rule"}, {"match", {{"path", sub}}}, {"action", {{"delay_ms", 3000}}}});
  ASSERT_EQ(rule.value("ok", false), true) << rule.dump();
  RuntimeRun run;
  Launch(run, VELTOR_SAMPLE_ID_TABBED, {});
  const int call = Start(run, "navigateTo", {{"url", "sub/pages/detail/index"}});
  run.dev_tools().Evaluate(QStringLiteral("view.html"), QStringLiteral("location.reload(); true"));
  EXPECT_EQ(Answer(run, call).value("errMsg", ""), "navigateTo:ok ");
  // The answer came once the new page was ready: its route is already there.
  const json routes = Routes(run);
  ASSERT_GE(routes.size(), 3U);
  EXPECT_EQ(routes[routes.size() - 2][0], R"({"openType":"appLaunch","path":"pages/home/index"})");
  EXPECT_EQ(routes.back()[0], R"({"openType":"navigateTo","path":"sub/pages/detail/index"})");
  EXPECT_EQ(run.Quit(SIGTERM), 0);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
