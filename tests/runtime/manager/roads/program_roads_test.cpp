// The roads behind the applet window's seams, through the real program with the stand-in
// platform server, base library and the tabbed sample: the consent sheet for a page's scoped
// call (clicked as a person clicks it, through the widget-inspection server), the prompt
// road's answers, the preview windows, the service view's own messages and the milestones
// of the start.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "fake_platform_server.h"
#include "runtime_run.h"

namespace {

using com::quandrel::veltor::test::FakePlatformServer;
using nlohmann::json;

constexpr int kLaunchMs = 60000;
constexpr int kWaitMs = 30000;
const QString kService = QStringLiteral("service.html");
const QString kPage = QStringLiteral("view.html");
const QString kPreview = QStringLiteral("preview/index.html");

QString Fixture(const char* name) { return QStringLiteral(VELTOR_FIXTURES_DIR "/") + QLatin1String(name); }
QString Q(const std::string& text) { return QString::fromStdString(text); }

// One request to the widget-inspection server on the port; the body of its answer.
QByteArray Exchange(quint16 port, const QByteArray& request) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  if (!socket.waitForConnected(5000)) return QByteArray();
  socket.write(request);
  QByteArray answer;
  QTest::qWaitFor(
      [&] {
        answer += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
      },
      10000);
  answer += socket.readAll();
  const int body = answer.indexOf("\r\n\r\n");
  return body < 0 ? QByteArray() : answer.mid(body + 4);
}

// The inspection id of the first visible widget of the object name in the tree; -1: none.
int FindVisible(const json& node, const std::string& name) {
  if (!node.is_object()) return -1;
  if (node.value("objectName", "") == name && node.value("isVisible", false)) return node.value("id", -1);
  for (const json& child : node.value("children", json::array())) {
    const int found = FindVisible(child, name);
    if (found >= 0) return found;
  }
  return -1;
}

// The inspection id of the first visible push button beside a visible label of that text
// (an item of the more-menu: its icon button over its caption); -1: none.
int FindItemButton(const json& node, const std::string& caption) {
  if (!node.is_object()) return -1;
  const json children = node.value("children", json::array());
  bool captioned = false;
  int button = -1;
  for (const json& child : children) {
    if (!child.value("isVisible", false)) continue;
    if (child.value("className", "") == "QLabel" && child.value("text", "") == caption) captioned = true;
    if (child.value("className", "") == "QPushButton" && button < 0) button = child.value("id", -1);
  }
  if (captioned && button >= 0) return button;
  for (const json& child : children) {
    const int found = FindItemButton(child, caption);
    if (found >= 0) return found;
  }
  return -1;
}

// Waits until the widget that `find` picks from the tree shows, then clicks its centre.
bool ClickWhenFound(quint16 port, const std::function<int(const json&)>& find) {
  int id = -1;
  QTest::qWaitFor(
      [&] {
        id = find(json::parse(Exchange(port, "GET / HTTP/1.1\r\n\r\n").toStdString(), nullptr, false));
        return id >= 0;
      },
      kWaitMs);
  if (id < 0) return false;
  const QByteArray body = QByteArray::fromStdString(json{{"id", id}}.dump());
  return Exchange(port, "POST / HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body) ==
         "ok";
}

// Waits until a widget of the object name shows in the applet window, then clicks its centre
// as a person would; whether it was there and took the click.
bool ClickWhenShown(quint16 port, const std::string& name) {
  return ClickWhenFound(port, [&name](const json& tree) { return FindVisible(tree, name); });
}

class ProgramRoadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<FakePlatformServer>();
    ASSERT_TRUE(server_->Start({QStringLiteral("--publish"), Fixture("samples.publish")}))
        << server_->Error().toStdString();
  }

  // Starts the tabbed sample and waits until its first page can call.
  void Launch(RuntimeRun& run, const json& settings = json::object()) {
    ASSERT_TRUE(run.Start(server_->Url(), {{"app_id", VELTOR_SAMPLE_ID_TABBED}}, settings));
    ASSERT_TRUE(run.link().WaitFor("dom_ready", kLaunchMs).is_object()) << run.Log().toStdString();
    ASSERT_TRUE(run.dev_tools().WaitUntil(kPage, QStringLiteral("window.VelChatJSBridge"), kWaitMs));
  }

  // Starts a script API call in the page; PageAnswer waits for its result object.
  int PageCall(RuntimeRun& run, const std::string& api, const json& params) {
    const int n = ++calls_;
    run.dev_tools().Evaluate(kPage, QStringLiteral("window.__answers = window.__answers || {};"
                                                   " VelChatJSBridge.call(%1, %2).then(r => { window.__answers[%3] = r; });"
                                                   " true")
                                        .arg(Q(json(api).dump()), Q(params.dump()))
                                        .arg(n));
    return n;
  }
  static json PageAnswer(RuntimeRun& run, int n) {
    const QString answer = QStringLiteral("window.__answers[%1]").arg(n);
    if (!run.dev_tools().WaitUntil(kPage, QStringLiteral("window.__answers && ") + answer, kWaitMs)) return nullptr;
    return run.dev_tools().Evaluate(kPage, answer);
  }
  static json LateServiceAnswers(RuntimeRun& run) {
    return run.dev_tools().Evaluate(kService, QStringLiteral("ServiceJSBridge.lateAnswers()"));
  }

  std::unique_ptr<FakePlatformServer> server_;
  int calls_ = 0;
};

TEST_F(ProgramRoadsTest, APagesScopedCallIsAskedForAndAnsweredInThatPage) {
  RuntimeRun run;
  const QString widgets = RuntimeRun::FreePort();
  Launch(run, {{"widget_debug_port", widgets.toStdString()}});
  const json late = LateServiceAnswers(run);

  // The page and the service view number their calls alike: the answer must find the page.
  const int asked = PageCall(run, "getLocation", {{"type", "wgs84"}});
  ASSERT_TRUE(ClickWhenShown(widgets.toUShort(), "authorizeAcceptButton")) << run.Log().toStdString();
  const json answer = PageAnswer(run, asked);
  ASSERT_TRUE(answer.is_object()) << run.Log().toStdString();
  EXPECT_EQ(answer.value("errMsg", ""), "getLocation:ok ");
  EXPECT_EQ(answer.value("latitude", 0.0), 22.53332);
  EXPECT_EQ(LateServiceAnswers(run), late);

  // The accepted scope is kept: later calls, with or without "auth", are answered at once.
  for (const json& params : {json::object(), json{{"auth", true}}}) {
    EXPECT_EQ(PageAnswer(run, PageCall(run, "getLocation", params)).value("errMsg", ""), "getLocation:ok ")
        << params.dump();
  }
  EXPECT_EQ(LateServiceAnswers(run), late);
  EXPECT_EQ(run.Quit(SIGTERM), 0);
}

TEST_F(ProgramRoadsTest, AGuardedCallTheHostAsksConsentForIsReplayedOnceInTheServiceView) {
  RuntimeRun run;
  const QString widgets = RuntimeRun::FreePort();
  Launch(run, {{"widget_debug_port", widgets.toStdString()}});
  const int late = LateServiceAnswers(run).get<int>();
  // The host's message comes from no view: the service view makes the call, under an id it
  // is not waiting for, so its answer shows as a late one there.
  const json guarded = {{"scope", "scope.userLocation"},
                        {"origin_event",
                         {{"C", "getLocation"},
                          {"callbackId", 9007},
                          {"command", "postMessage"},
                          {"type", "invoke"},
                          {"data", ""},
                          {"paramsString", json::object()}}}};
  run.link().Send("call_applet_event", {{"event", "authorize"}, {"params", guarded.dump()}});
  ASSERT_TRUE(ClickWhenShown(widgets.toUShort(), "authorizeAcceptButton")) << run.Log().toStdString();
  EXPECT_TRUE(run.dev_tools().WaitUntil(kService, QStringLiteral("ServiceJSBridge.lateAnswers() === %1").arg(late + 1),
                                        kWaitMs))
      << run.Log().toStdString();
  EXPECT_EQ(run.Log().count(QStringLiteral("invoke Api[vc.getLocation]")), 1);
  EXPECT_EQ(run.Quit(SIGTERM), 0);
}

TEST_F(ProgramRoadsTest, AScopeThatIsAskedEveryTimeIsAskedAgainEvenWithAuth) {
  RuntimeRun run;
  const QString widgets = RuntimeRun::FreePort();
  Launch(run, {{"widget_debug_port", widgets.toStdString()}});
  const int first = PageCall(run, "getUserProfile", json::object());
  ASSERT_TRUE(ClickWhenShown(widgets.toUShort(), "authorizeAcceptButton")) << run.Log().toStdString();
  // Allowed, the call reaches its module, which asks the host through the link; this host
  // registered no profile method, so the link answers at once as timed out.
  EXPECT_EQ(PageAnswer(run, first).value("errMsg", ""), "getUserProfile:fail timeout");

  // The applet claims the consent itself: the sheet asks again, and the refusal holds.
  const int claimed = PageCall(run, "getUserProfile", {{"auth", true}});
  ASSERT_TRUE(ClickWhenShown(widgets.toUShort(), "authorizeRejectButton")) << run.Log().toStdString();
  EXPECT_EQ(PageAnswer(run, claimed).value("errMsg", ""), "getUserProfile:fail auth deny");
  EXPECT_EQ(run.Quit(SIGTERM), 0);
}

TEST_F(ProgramRoadsTest, TheFeedbackPageHearsItsUnloadWhenThePersonLeavesIt) {
  // The host's own feedback page, served by the platform server: it reports what it hears by
  // a beacon, which outlives the page.
  const std::string page = R"(<!DOCTYPE html><title>feedback</title><script>
      window.VelChatJSBridge = {subscribeHandler: function (event) {
        navigator.sendBeacon('/heard/' + encodeURIComponent(event), ''); }};
      </script><p>feedback</p>)";
  ASSERT_TRUE(server_->Command({{"cmd", "file"}, {"path", "/feedback.html"}, {"text", page},
                                {"content_type", "text/html"}, {"open", true}})
                  .value("ok", false));
  RuntimeRun run;
  const QString widgets = RuntimeRun::FreePort();
  Launch(run, {{"widget_debug_port", widgets.toStdString()},
               {"custom_feedback_page", server_->Url().toStdString() + "/feedback.html"}});
  // The host's more button opens the menu; the person picks the feedback item.
  run.link().Send("more_btn_click", {{"handled", false}});
  ASSERT_TRUE(ClickWhenFound(widgets.toUShort(), [](const json& tree) { return FindItemButton(tree, "反馈与投诉"); }))
      << run.Log().toStdString();
  ASSERT_TRUE(run.dev_tools().WaitUntil(QStringLiteral("/feedback.html"), QStringLiteral("window.VelChatJSBridge"),
                                        kWaitMs));
  ASSERT_TRUE(ClickWhenShown(widgets.toUShort(), "feedbackBackButton"));
  const auto heard = [&] {
    for (const json& entry : server_->Log()) {
      if (entry.value("path", "") == "/heard/pageonunload") return true;
    }
    return false;
  };
  EXPECT_TRUE(QTest::qWaitFor(heard, kWaitMs)) << server_->Log().dump();
  EXPECT_EQ(run.Quit(SIGTERM), 0);
}

TEST_F(ProgramRoadsTest, PreviewCallsOpenAWindowEachShowingWhatTheyWereGiven) {
  RuntimeRun run;
  Launch(run);
  // Web addresses are taken without a look at the disk; a missing file is left out.
  struct Row {
    const char* api;
    json params;
    json shown;  // the addresses the new window's page shows; null: no window, a failure
  };
  const Row rows[] = {
      {"previewImage", {{"urls", json::array()}}, nullptr},
      {"previewImage",
       {{"urls", {"http://127.0.0.1:9/a.png", "velfile://usr/missing.png", "http://127.0.0.1:9/b.png"}}},
       {"http://127.0.0.1:9/a.png", "http://127.0.0.1:9/b.png"}},
      {"previewVideo", {{"url", "http://127.0.0.1:9/it's.webm"}}, {"http://127.0.0.1:9/it's.webm"}},
      {"previewMedia", {{"sources", {{{"url", "http://127.0.0.1:9/m.png"}, {"type", "image"}}}}},
       {"http://127.0.0.1:9/m.png"}},
  };
  // The page's state and the size of the window around it.
  const QString look = QStringLiteral(
      "window.__previewState ? [document.visibilityState, outerWidth, outerHeight,"
      " __previewState.items.map(i => i.url)] : null");
  int windows = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.params.dump());
    const int call = PageCall(run, row.api, row.params);
    if (row.shown.is_null()) {
      EXPECT_EQ(PageAnswer(run, call).value("errMsg", ""), std::string(row.api) + ":fail file not found");
      continue;
    }
    ++windows;
    const json expected = {"visible", 1280, 720, row.shown};
    json seen;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          seen = run.dev_tools().EvaluateEach(kPreview, look);
          return seen.size() == size_t(windows) && std::find(seen.begin(), seen.end(), expected) != seen.end();
        },
        kWaitMs))
        << seen.dump();
  }
  EXPECT_FALSE(run.Log().contains(QStringLiteral("preview window not available")));
  // The open preview windows go with the applet.
  EXPECT_EQ(run.Quit(SIGTERM), 0);
}

TEST_F(ProgramRoadsTest, TheMapOpensOverThePageThatAskedForIt) {
  RuntimeRun run;
  Launch(run);
  const json opened =
      PageAnswer(run, PageCall(run, "openLocation", {{"latitude", 22.5}, {"longitude", 113.9}, {"name", "it's 地点"}}));
  EXPECT_EQ(opened.value("errMsg", ""), "openLocation:ok ");
  // The built-in map page shows in a frame over the page, handed the place it is to show.
  const QString frame = QStringLiteral("document.querySelector('#__veltor_map_overlay iframe')");
  ASSERT_TRUE(run.dev_tools().WaitUntil(kPage, frame, kWaitMs)) << run.Log().toStdString();
  const json shown = run.dev_tools().Evaluate(
      kPage, QStringLiteral("(() => { const src = %1.src; return [src.split('#')[0].endsWith('/map/map.html'),"
                            " JSON.parse(decodeURIComponent(src.split('#')[1]))]; })()")
                 .arg(frame));
  ASSERT_TRUE(shown.is_array()) << shown.dump();
  EXPECT_EQ(shown[0], true) << shown.dump();
  EXPECT_EQ(shown[1].value("openType", ""), "open");
  EXPECT_EQ(shown[1].value("name", ""), "it's 地点");
  EXPECT_EQ(shown[1].value("latitude", 0.0), 22.5);
  EXPECT_EQ(run.Quit(SIGTERM), 0);
}

TEST_F(ProgramRoadsTest, APromptCallOfAnUnservedNameFailsWhileServedOnesAnswer) {
  RuntimeRun run;
  Launch(run);
  struct Row {
    const char* call;
    const char* err_msg_start;
  };
  const Row rows[] = {
      {"VelChatJSBridge.callSync('noSuchApi', {})", "noSuchApi:fail not supported"},
      {"VelChatJSBridge.callSync('initReady', {})", "initReady:fail not supported"},
      {"VelChatJSBridge.callSync('getSystemInfoSync', {})", "getSystemInfoSync:ok"},
      {"VelChatJSBridge.callSync('setStorageSync', {key: 'k', data: 'v'})", "setStorageSync:ok"},
  };
  for (const Row& row : rows) {
    const json answer = run.dev_tools().Evaluate(kPage, QString::fromLatin1(row.call));
    EXPECT_EQ(answer.value("errMsg", "").rfind(row.err_msg_start, 0), 0U) << row.call << " " << answer.dump();
  }
  // The system information measures the applet window itself.
  const json info = run.dev_tools().Evaluate(kPage, QStringLiteral("VelChatJSBridge.callSync('getSystemInfoSync', {})"));
  EXPECT_GT(info.value("windowWidth", 0), 0) << info.dump();
  EXPECT_GT(info.value("windowHeight", 0), 0) << info.dump();
  EXPECT_EQ(run.Quit(SIGTERM), 0);
}

TEST_F(ProgramRoadsTest, TheServiceViewsOwnMessageGoesByItsEventAndTheStartRecordsItsMilestones) {
  RuntimeRun run;
  Launch(run);
  // The record names an API too; routed by that name it would end the applet.
  run.dev_tools().Evaluate(kService, QStringLiteral(R"JS(window.VelTorExecuteCommandAsync({request: JSON.stringify({
      type: 'event', event: 'getDataByJavascript', C: 'exitMiniProgram',
      paramsString: JSON.stringify({type: 'publishMapTask', result: {webviewId: 7, mark: 'by event'}})})}); true)JS"));
  EXPECT_TRUE(run.dev_tools().WaitUntil(
      kService, QStringLiteral("ServiceJSBridge.events.some(e => e.event === 'custom_event_onMapTask' &&"
                               " e.data.mark === 'by event' && e.viewId === '7')")))
      << run.Log().toStdString();

  const QString log = run.Log();
  const int window = log.indexOf(QStringLiteral("AppWindow Inited"));
  const int dialogs = log.indexOf(QStringLiteral("ModalManager Inited"));
  EXPECT_GT(window, 0);
  EXPECT_GT(dialogs, window);
  EXPECT_GT(log.indexOf(QStringLiteral("AppManager start end")), dialogs);
  // Every package file a view loads is a milestone of its own.
  EXPECT_TRUE(log.contains(QStringLiteral("LoadContent:")) && log.contains(QStringLiteral("/app.json")));
  EXPECT_EQ(run.Quit(SIGTERM), 0);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
