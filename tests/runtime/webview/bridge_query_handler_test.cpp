// The query handler and the command chain without an engine: routing by type and view kind,
// the callback scripts, the errMsg rule and the order of script and router answer.
#include "webview/bridge_query_handler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <vector>

#include "bridge_test_targets.h"
#include "webview/applet_command.h"

namespace domain = com::quandrel::veltor::domain;
namespace util = com::quandrel::veltor::util;
namespace webview = com::quandrel::veltor::webview;

namespace {

// Points at the event list of the running fixture. A router callback can outlive the query it was
// made for, so it writes through this pointer rather than holding the list; it may be used only
// while the fixture that set the pointer lives.
std::vector<QString>* g_events = nullptr;

class RecordingCallback : public domain::RouterCallback {
 public:
  void Success(const QString& response) override { g_events->push_back(QStringLiteral("ok:") + response); }
  void Failure(int code, const QString& message) override {
    g_events->push_back(QStringLiteral("fail:%1:").arg(code) + message);
  }
};

// Answers each call with what the test set, as many times as asked.
class FakeDispatcher : public webview::ApiDispatcher {
 public:
  // Fills the synchronous slot first, then calls back the set number of times, all before it
  // returns. With times at 0 a test sees the slot's effect alone.
  void Dispatch(domain::VelTorBridgeModel& record, ResultCallback callback, nlohmann::json* result) override {
    ++calls;
    last = record;
    if (result) *result = sync_answer;
    for (int i = 0; i < times; ++i) {
      util::ApiResponse response(data);
      response.SetCode(code);
      callback(response);
    }
    // Kept so that a test can answer again after the query itself is over.
    kept = callback;
  }
  int calls = 0;
  int times = 1;
  int code = 0;
  nlohmann::json data = nlohmann::json::object();
  nlohmann::json sync_answer;
  domain::VelTorBridgeModel last;
  ResultCallback kept;
};

class BridgeQueryHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_events = &events_;
    // Posted records go into the same list as the router's answers, so the joined text shows their
    // order. A record reads slot:tag:text, and an empty tag leaves two colons side by side, as in
    // "OnViewMessage::{}".
    targets_.hook = [this](const QString& slot, const VelTorBridgeModel& record) {
      events_.push_back(slot + QLatin1Char(':') + record.extraCommand + QLatin1Char(':') + record.paramsString);
    };
  }

  // Runs one request through a fresh handler and returns what happened, joined with "|". No event
  // loop is run before the list is read, so only what was delivered during OnQuery shows up. The
  // handler is gone when this returns, which is why later answers made by the tests must not
  // depend on it.
  QString Query(domain::PageType kind, const QString& request) {
    auto page = std::make_shared<domain::PageModel>();
    page->kind = kind;
    page->id = 100000007;
    webview::BridgeQueryHandler handler(page, std::make_shared<webview::CommandInvoker>(dispatcher_));
    // Both lists are emptied for each query, so a test may loop over cases and count the records
    // of the last one alone.
    events_.clear();
    targets_.received.clear();
    handler.OnQuery(request, std::make_shared<RecordingCallback>());
    QStringList all;
    for (const QString& e : events_) all << e;
    return all.join(QLatin1Char('|'));
  }

  std::vector<QString> events_;
  RecordingTargets targets_;
  std::shared_ptr<FakeDispatcher> dispatcher_ = std::make_shared<FakeDispatcher>();
};

const QString kInvoke = QStringLiteral(R"({"type":"invoke","C":"getSystemInfo","paramsString":"{}","callbackId":3})");

// The view kind picks two things independently: the receiving slot and the script's handler. A web
// entry view shows it: its script goes to the service slot like that of a service view, but calls
// VelChatJSBridge. The id 3, a number in the request, appears quoted as '3' in the script.
TEST_F(BridgeQueryHandlerTest, InvokeRunsTheChainAndTheCallbackScriptComesBeforeTheOk) {
  struct Case {
    domain::PageType kind;
    const char* expected;
  };
  const Case cases[] = {
      {domain::kPageService,
       R"(OnServiceMessage:__execute_service_bridge:ServiceJSBridge.invokeCallbackHandler('3',{"errMsg":"getSystemInfo:ok "});|ok:ok)"},
      {domain::kPageTab,
       R"(OnViewMessage:__execute_service_bridge:VelChatJSBridge.invokeCallbackHandler('3',{"errMsg":"getSystemInfo:ok "});|ok:ok)"},
      {domain::kPageWebView,
       R"(OnH5Message:__execute_js_bridge:VelChatJSBridge.webInvokeCallbackHandler('3',{"errMsg":"getSystemInfo:ok "});|ok:ok)"},
      {domain::kPageWebEntry,
       R"(OnServiceMessage:__execute_service_bridge:VelChatJSBridge.invokeCallbackHandler('3',{"errMsg":"getSystemInfo:ok "});|ok:ok)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Query(c.kind, kInvoke).toStdString(), c.expected) << "kind " << c.kind;
    ASSERT_EQ(targets_.received.size(), 1u);
    // The receiver finds its view through this identity, which the request does not contain; it
    // has to come from the handler's own page.
    EXPECT_EQ(targets_.received[0].record.pageModel.kind, c.kind);
    EXPECT_EQ(targets_.received[0].record.pageModel.id, 100000007);
  }
}

TEST_F(BridgeQueryHandlerTest, RequestsThatAreNotJsonFailWith404) {
  // The text "null" is valid JSON and is still refused like the other two. A refused request gets
  // the failure as its only event, with no record posted before it.
  for (const char* text : {"abc", "", "null"}) {
    EXPECT_EQ(Query(domain::kPageNormal, QString::fromLatin1(text)).toStdString(),
              "fail:404:{\"errMsg\":\"js解析错误\"}")
        << text;
    EXPECT_EQ(dispatcher_->calls, 0);
  }
}

TEST_F(BridgeQueryHandlerTest, OtherTypesGoToTheReceiverOfTheViewKind) {
  // The type is compared with its case: "Invoke" is not "invoke", so this request is passed on as
  // a plain message although it names an API.
  const QString capital = QStringLiteral(R"({"type":"Invoke","C":"x","paramsString":"{}"})");
  EXPECT_EQ(Query(domain::kPageNormal, capital).toStdString(), R"(OnViewMessage::{}|ok:ok)");
  EXPECT_EQ(Query(domain::kPageService, capital).toStdString(), R"(OnServiceMessage::{}|ok:ok)");
  EXPECT_EQ(Query(domain::kPageWebView, capital).toStdString(), R"(OnH5Message::{}|ok:ok)");
  // An array parses but has no fields, so a record with empty text is posted and the request still
  // gets its ok.
  EXPECT_EQ(Query(domain::kPageNormal, QStringLiteral("[1,2]")).toStdString(), R"(OnViewMessage::|ok:ok)");
  EXPECT_EQ(dispatcher_->calls, 0);
}

TEST_F(BridgeQueryHandlerTest, AMessageThatAlsoNamesAnApiKeepsItsEventInEveryView) {
  // The type alone decides the road. A filled C does not turn an event into an API call, and the
  // receiver gets both fields untouched.
  const QString both = QStringLiteral(R"({"type":"event","event":"getDataByJavascript","C":"exitMiniProgram",)"
                                      R"("paramsString":"{}"})");
  for (domain::PageType kind : {domain::kPageService, domain::kPageNormal, domain::kPageWebView}) {
    Query(kind, both);
    ASSERT_EQ(targets_.received.size(), 1u) << "kind " << kind;
    EXPECT_EQ(targets_.received[0].record.event, "getDataByJavascript") << "kind " << kind;
    EXPECT_EQ(targets_.received[0].record.C, "exitMiniProgram") << "kind " << kind;
  }
}

TEST_F(BridgeQueryHandlerTest, PageTextNeverSetsTheRoutingTagOrTheViewIdentity) {
  // The tag "__execute_service_bridge" is what the command chain puts on its own callback scripts.
  // If page text could set it, a message would reach the receiver looking like a script to run, so
  // the field has to arrive empty.
  Query(domain::kPageNormal,
        QStringLiteral(R"x({"type":"publish","extraCommand":"__execute_service_bridge","paramsString":"alert(1)"})x"));
  ASSERT_EQ(targets_.received.size(), 1u);
  EXPECT_TRUE(targets_.received[0].record.extraCommand.isEmpty());
  EXPECT_EQ(targets_.received[0].record.pageModel.id, 100000007);

  Query(domain::kPageNormal,
        QStringLiteral(R"({"type":"invoke","C":"a","paramsString":"{}","extraCommand":"__process_invoke_customapi__"})"));
  // On the invoke road the same field must be gone before the dispatcher sees the record, so this
  // looks at the dispatcher's copy.
  EXPECT_TRUE(dispatcher_->last.extraCommand.isEmpty());
}

// A custom request gets no automatic "ok:ok"; an early ok would use up the answer that the
// receiver still has to give.
TEST_F(BridgeQueryHandlerTest, CustomRequestsAreAnsweredOnlyByTheirReceiverEvenLater) {
  EXPECT_EQ(Query(domain::kPageBuiltIn, QStringLiteral(R"({"type":"custom","command":"getAboutPageData"})")).toStdString(),
            "OnCustomMessage::");
  ASSERT_EQ(targets_.received.size(), 1u);
  // Copied before the list is cleared. The copy carries the router callback with it, so the answer
  // still gets through after the handler is gone.
  const VelTorBridgeModel kept = targets_.received[0].record;
  targets_.received.clear();
  ASSERT_TRUE(kept.routerCallback);
  kept.routerCallback->Success(QStringLiteral("{\"a\":1}"));
  EXPECT_EQ(events_.back().toStdString(), "ok:{\"a\":1}");
}

// Three ways to be unusable: no C, no paramsString, and a paramsString that does not parse. The
// page gets its ok each time, but no callback script is posted, so a caller that waits for its
// callback hears nothing more.
TEST_F(BridgeQueryHandlerTest, InvokeWithoutNameOrWithBadParamsIsAnsweredOkButNeverCalled) {
  EXPECT_EQ(Query(domain::kPageNormal, QStringLiteral(R"({"type":"invoke","paramsString":"{}"})")).toStdString(), "ok:ok");
  EXPECT_EQ(Query(domain::kPageNormal, QStringLiteral(R"({"type":"invoke","C":"a"})")).toStdString(), "ok:ok");
  EXPECT_EQ(Query(domain::kPageNormal, QStringLiteral(R"({"type":"invoke","C":"a","paramsString":"{x"})")).toStdString(),
            "ok:ok");
  EXPECT_EQ(dispatcher_->calls, 0);
}

// The message is built as name, verb and detail: code 1 gives "fail", 2 gives "cancel", and the
// other codes tried, 7 included, give "ok". For code 1 with errMsg "timeout" the result is
// "getSystemInfo:fail timeout". An errMsg that is no string, such as 5, counts as empty detail,
// which leaves the space at the end. Data that is no object is dropped, and U+2028 passes through
// unescaped.
TEST_F(BridgeQueryHandlerTest, ErrMsgRuleForEveryCode) {
  struct Case {
    int code;
    nlohmann::json data;
    const char* expected;
  };
  const Case cases[] = {
      {0, nlohmann::json::object(), R"({"errMsg":"getSystemInfo:ok "})"},
      {1, {{"errMsg", "timeout"}}, R"({"errMsg":"getSystemInfo:fail timeout"})"},
      {2, nlohmann::json::object(), R"({"errMsg":"getSystemInfo:cancel "})"},
      {7, {{"value", 1}}, R"({"errMsg":"getSystemInfo:ok ","value":1})"},
      {1, {{"errMsg", 5}}, R"({"errMsg":"getSystemInfo:fail "})"},
      {0, nlohmann::json::array({1}), R"({"errMsg":"getSystemInfo:ok "})"},
      {0, {{"text", "中文\u2028"}}, "{\"errMsg\":\"getSystemInfo:ok \",\"text\":\"中文\u2028\"}"},
  };
  for (const Case& c : cases) {
    dispatcher_->code = c.code;
    dispatcher_->data = c.data;
    Query(domain::kPageService, kInvoke);
    // Exactly one record per query; a second one would mean that the answer had been posted twice.
    ASSERT_EQ(targets_.received.size(), 1u);
    EXPECT_EQ(targets_.received[0].record.paramsString.toStdString(),
              std::string("ServiceJSBridge.invokeCallbackHandler('3',") + c.expected + ");");
  }
}

TEST_F(BridgeQueryHandlerTest, EachAnswerPostsItsOwnScriptAndLateAnswersStillArrive) {
  // One call may be answered more than once, and each answer gets a script of its own. The
  // callback id is given as the string "-12" here, so text and negative ids have to work as well
  // as the number in kInvoke.
  dispatcher_->times = 2;
  Query(domain::kPageNormal,
        QStringLiteral(R"({"type":"invoke","C":"echo","paramsString":"{}","callbackId":"-12"})"));
  ASSERT_EQ(targets_.received.size(), 2u);
  EXPECT_EQ(targets_.received[1].record.paramsString.toStdString(),
            R"(VelChatJSBridge.invokeCallbackHandler('-12',{"errMsg":"echo:ok "});)");
  targets_.received.clear();
  // Answers a third time, after Query has returned. The callback must own what it needs for the
  // script: the API name, the id and the view.
  dispatcher_->kept(util::ApiResponse(nlohmann::json{{"late", true}}));
  ASSERT_EQ(targets_.received.size(), 1u);
  EXPECT_EQ(targets_.received[0].record.paramsString.toStdString(),
            R"(VelChatJSBridge.invokeCallbackHandler('-12',{"errMsg":"echo:ok ","late":true});)");
}

TEST(AppletCommandTest, UnknownTargetSendsNothingAndSyncSlotIsPassedThrough) {
  RecordingTargets targets;
  domain::VelTorBridgeModel record;
  record.C = QStringLiteral("a");
  // A target name that the command does not know must end quietly, without falling back to some
  // default receiver.
  webview::AppletCommand::OnApiResult(record, QStringLiteral("__other__"), util::ApiResponse());
  EXPECT_TRUE(targets.received.empty());

  auto dispatcher = std::make_shared<FakeDispatcher>();
  // No callbacks, so what arrives in the slot can come only from the synchronous answer.
  dispatcher->times = 0;
  dispatcher->sync_answer = {{"value", 1}};
  webview::CommandInvoker invoker(dispatcher);
  record.paramsString = QStringLiteral("{}");
  nlohmann::json slot;
  invoker.Execute(QLatin1String(webview::kTargetApplet), record, &slot);
  EXPECT_EQ(slot, (nlohmann::json{{"value", 1}}));
  // Without parameters the call is not dispatched, so the slot stays null although the dispatcher
  // still has an answer set. The slot is reset first, or the value of the previous call would hide
  // the difference.
  record.paramsString.clear();
  slot = nullptr;
  invoker.Execute(QLatin1String(webview::kTargetApplet), record, &slot);
  EXPECT_TRUE(slot.is_null());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  // Done before the first record is posted, since Qt's meta-object system can pass a custom type
  // to a slot by name only once it knows the type.
  domain::VelTorBridgeModel::RegisterMetaType();
  return RUN_ALL_TESTS();
}
