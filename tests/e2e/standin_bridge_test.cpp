// The stand-in base library, from its built packages, in bare views whose bridge records
// what the page scripts send: the exact records, in order, of the service page the runtime
// generates, of a sample page, and of the web-page script.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "fixture_scheme_handler.h"
#include "recording_bridge.h"
#include "recording_view.h"

namespace {


TEST(StandInBridgeTest, FixturesArePacked) { ASSERT_TRUE(TheFixtureHandler().ready()); }

// The service page as the runtime generates it, then the entry script injected as the runtime
// injects it: the applet's app.json, then ready.
TEST(StandInBridgeTest, ServiceStartsWithTheAppJsonThenReports) {
  RecordingView view;
  ASSERT_TRUE(view.Load(FixtureUrl(QStringLiteral("/standin/framework/service.html"))));
  EXPECT_EQ(view.RunJson("typeof ServiceJSBridge.invokeCallbackHandler + typeof window.injectHtml"),
            QJsonValue("functionfunction"));
  view.RunRaw(QStringLiteral(
      "window.injectHtml(document.head, {\n"
      "            content: `<script charset=\"utf-8\" src=\"velapp://local/standin/code/tabbed/v1/pageframe.js\"></script>`,\n"
      "        });\n            "));
  ASSERT_TRUE(view.WaitForRecords(2));

  const QJsonObject start = view.bridge().records().at(0);
  EXPECT_EQ(start.keys(), (QStringList{"event", "paramsString", "type"}));
  EXPECT_EQ(start.value("type"), QJsonValue("event"));
  EXPECT_EQ(start.value("event"), QJsonValue("custom_event_serviceStart"));
  const QJsonObject app_json = QJsonDocument::fromJson(start.value("paramsString").toString().toUtf8()).object();
  EXPECT_EQ(app_json.value("entryPagePath"), QJsonValue("pages/home/index"));
  EXPECT_EQ(app_json.value("tabBar").toObject().value("list").toArray().size(), 3);
  EXPECT_EQ(view.bridge().records().at(1),
            Json(R"({"type":"event","event":"custom_event_serviceReady","paramsString":"{}"})"));
  EXPECT_EQ(view.bridge().records().size(), 2);
  // A second start sends nothing.
  EXPECT_EQ(view.RunJson("ServiceJSBridge.start({})"), QJsonValue(false));
}

TEST(StandInBridgeTest, ServiceCallsPublishesAndTakesTheFirstAnswer) {
  RecordingView view;
  ASSERT_TRUE(view.Load(FixtureUrl(QStringLiteral("/standin/framework/service.html"))));
  view.RunRaw(QStringLiteral(
      "window.__answers = [];"
      "ServiceJSBridge.call('getSystemInfo', {a: 1}, {success: function (r) { window.__answers.push('s:' + r.errMsg); },"
      " fail: function (r) { window.__answers.push('f:' + r.errMsg); }}).then(function (r) { window.__answers.push('p:' + r.errMsg); });"
      "ServiceJSBridge.publish('sample_event', {x: 'é'}, [3, '4']);"));
  ASSERT_TRUE(view.WaitForRecords(2));
  EXPECT_EQ(view.bridge().records().at(0),
            Json(R"({"type":"invoke","command":"postMessage","C":"getSystemInfo","paramsString":"{\"a\":1}","callbackId":4294967297})"));
  EXPECT_EQ(view.bridge().records().at(1),
            Json(R"({"type":"publish","event":"sample_event","paramsString":"{\"x\":\"é\"}","webviewIds":"[\"3\",\"4\"]"})"));

  // The runtime answers some calls twice; only the first answer counts.
  view.RunRaw(QStringLiteral("ServiceJSBridge.invokeCallbackHandler('4294967297', {errMsg: 'getSystemInfo:ok ', v: 1});"
                             "ServiceJSBridge.invokeCallbackHandler('4294967297', {errMsg: 'getSystemInfo:fail late'});"));
  EXPECT_EQ(view.RunJson("window.__answers"), QJsonArray({"s:getSystemInfo:ok ", "p:getSystemInfo:ok "}));
  EXPECT_EQ(view.RunJson("ServiceJSBridge.lateAnswers()"), QJsonValue(1));
  // A failure or a cancel goes to fail; complete runs either way.
  EXPECT_EQ(view.RunJson("window.__answers = [], ['getStorage', 'chooseImage'].forEach(function (api) {"
                         " ServiceJSBridge.call(api, {}, {success: function () { window.__answers.push('s'); },"
                         " fail: function (r) { window.__answers.push('f:' + r.errMsg); },"
                         " complete: function () { window.__answers.push('c'); }}); }),"
                         " ServiceJSBridge.invokeCallbackHandler('4294967298', {errMsg: 'getStorage:fail data not found'}),"
                         " ServiceJSBridge.invokeCallbackHandler('4294967299', {errMsg: 'chooseImage:cancel '}),"
                         " window.__answers"),
            QJsonArray({"f:getStorage:fail data not found", "c", "f:chooseImage:cancel ", "c"}));

  // The synchronous road: prompt("invoke", record), whose answer is the result.
  EXPECT_EQ(view.RunJson("ServiceJSBridge.callSync('getStorageSync', {key: 'k'})"),
            Json(R"({"errMsg":"getStorageSync:ok","value":1})"));
  ASSERT_EQ(view.page().prompts.size(), 1);
  EXPECT_EQ(view.page().prompts.at(0).value("message"), QJsonValue("invoke"));
  EXPECT_EQ(view.page().prompts.at(0).value("request"),
            Json(R"({"type":"invoke","command":"postMessage","C":"getStorageSync","paramsString":"{\"key\":\"k\"}","callbackId":4294967300})"));
  EXPECT_EQ(view.bridge().records().size(), 4);
}

TEST(StandInBridgeTest, ServiceEventsReachListenersAndLaunchOptionsAreReadWhenAsked) {
  RecordingView view;
  ASSERT_TRUE(view.Load(FixtureUrl(QStringLiteral("/standin/framework/service.html"))));
  // Without a listener every menu item asked about is shown; a listener's value wins.
  EXPECT_EQ(view.RunJson("ServiceJSBridge.subscribeHandler('onMenuButtonList', {menuIds: ['m1']}, '7')"),
            QJsonArray({Json(R"({"menuId":"m1","value":true})")}));
  EXPECT_EQ(view.RunJson("ServiceJSBridge.on('onMenuButtonList', function (d, id) { return [{menuId: d.menuIds[0] + id, value: false}]; }),"
                         " ServiceJSBridge.subscribeHandler('onMenuButtonList', {menuIds: ['m1']}, '7')"),
            QJsonArray({Json(R"({"menuId":"m17","value":false})")}));
  view.RunRaw(QStringLiteral("ServiceJSBridge.subscribeHandler('onAppRoute', {openType: 'appLaunch', path: 'pages/a'}, '12');"));
  EXPECT_EQ(view.RunJson("ServiceJSBridge.state.pages"), Json(R"({"12":"pages/a"})"));
  EXPECT_EQ(view.RunJson("ServiceJSBridge.events.map(function (e) { return e.event + '@' + e.viewId; })"),
            QJsonArray({"onMenuButtonList@7", "onMenuButtonList@7", "onAppRoute@12"}));

  EXPECT_EQ(view.RunJson("[ServiceJSBridge.getLaunchOptions(), ServiceJSBridge.getUserInfo()]"), QJsonArray({{}, {}}));
  view.RunRaw(QStringLiteral("window._launchOption = {path: 'pages/a', scene: 1001, query: null, referrerInfo: {}};"
                             "window.__ext_user_info = {appId: 'x', apiServer: 'http://127.0.0.1:1'};"));
  EXPECT_EQ(view.RunJson("[ServiceJSBridge.getLaunchOptions().scene, ServiceJSBridge.getUserInfo().apiServer]"),
            QJsonArray({1001, "http://127.0.0.1:1"}));
}

TEST(StandInBridgeTest, InjectedScriptsRunInOrderAndBodyContentLeavesTheHead) {
  TheFixtureHandler().AddPage(QStringLiteral("second.js"), "window.__order.push(2);");
  RecordingView view;
  ASSERT_TRUE(view.Load(FixtureUrl(QStringLiteral("/standin/framework/service.html"))));
  EXPECT_EQ(view.RunJson(
                "window.__order = [], window.injectHtml(document.head, {content: '<script>window.__order.push(1)</script>"
                "<script src=\"velapp://local/standin/page/second.js\"></script><div id=\"shown\"><script>"
                "window.__order.push(3)</script></div><script>window.__order.push(4)</script>'}).then(function () {"
                " return [window.__order, document.getElementById('shown').parentNode.tagName]; })"),
            QJsonArray({QJsonArray({1, 2, 3, 4}), "BODY"}));
}

// A page of the one-page sample from its package: once parsed it tells the runtime that its
// view is ready, that its content is loaded, and that the DOM is ready, in this order.
TEST(StandInBridgeTest, PageReportsReadyContentAndDomInOrder) {
  RecordingView view;
  ASSERT_TRUE(view.Load(FixtureUrl(QStringLiteral("/standin/code/one/v1/__pages_index_index__.html"))));
  ASSERT_TRUE(view.WaitForRecords(3));
  EXPECT_EQ(view.bridge().records(),
            (QList<QJsonObject>{
                Json(R"({"type":"event","event":"custom_event_viewReady","paramsString":"{}"})"),
                Json(R"({"type":"event","event":"custom_event_DOMContentLoaded","paramsString":"{}"})"),
                Json(R"({"type":"event","event":"custom_event_PAGE_EVENT","paramsString":"{\"data\":{\"eventName\":\"__DOMReady\"}}"})"),
            }));
  // The page's own publish goes to the service without view ids; the page's steps are there.
  view.RunRaw(QStringLiteral("VelChatJSBridge.publish('tap', {n: 1});"));
  ASSERT_TRUE(view.WaitForRecords(4));
  EXPECT_EQ(view.bridge().records().at(3), Json(R"({"type":"publish","event":"tap","paramsString":"{\"n\":1}"})"));
  EXPECT_EQ(view.RunJson("typeof SampleSteps.run"), QJsonValue("function"));
}

// The loopback page of the tabbed sample calls the host's web-view API on load, and answers
// the host's calls into the page.
TEST(StandInBridgeTest, WebPageScriptCallsNativeApisAndAnswersTheHost) {
  RecordingView view;
  ASSERT_TRUE(view.Load(FixtureUrl(QStringLiteral("/samples/webview.html"))));
  ASSERT_TRUE(view.WaitForRecords(1));
  EXPECT_EQ(view.bridge().records().at(0),
            Json(R"({"type":"invoke","command":"postMessage","C":"webview_test","paramsString":"{\"from\":\"loopback\"}","callbackId":4294967297})"));
  view.RunRaw(QStringLiteral("VelChatJSBridge.webInvokeCallbackHandler('4294967297', {errMsg: 'webview_test:ok ', window_height: 123456});"));
  EXPECT_EQ(view.RunJson("SampleLoopback.answers[0].window_height"), QJsonValue(123456));
  EXPECT_EQ(view.RunJson("VelChatJSBridge.webSubscribeCallBackHandler('sample_echo', {a: 1})"),
            Json(R"({"echo":{"a":1}})"));
  EXPECT_EQ(view.RunJson("VelChatJSBridge.webSubscribeCallBackHandler('unknown', {})"),
            Json(R"({"errMsg":"unknown:fail not registered"})"));
  view.RunRaw(QStringLiteral("window.vk.miniProgram.callNativeAPI('webapicallback', {callbackid: 5, data: {}});"));
  ASSERT_TRUE(view.WaitForRecords(2));
  EXPECT_EQ(view.bridge().records().at(1),
            Json(R"({"type":"invoke","command":"postMessage","C":"webapicallback","paramsString":"{\"callbackid\":5,\"data\":{}}","callbackId":4294967298})"));
}

}  // namespace

