// Host APIs: forwarding with a fresh id, the platform's API list, answers delivered once,
// and synchronous calls that wait for their own answer only.
#include <gtest/gtest.h>

#include <QTimer>

#include <chrono>
#include <cstdlib>

#include "api_test_support.h"
#include "apis/api_manager.h"
#include "apis/custom_api_service.h"
#include "app/sync_waits.h"
#include "log_capture.h"

namespace {

using namespace veltor_test;
using com::quandrel::veltor::domain::kPageNormal;
using com::quandrel::veltor::domain::kPageWebView;
using com::quandrel::veltor::service::ApiManager;
using com::quandrel::veltor::service::CustomApiService;
using com::quandrel::veltor::util::SyncWaits;

// Sends calls of configured host APIs through an applet-view registry and a web-view registry,
// then reads what arrived at the recorded service page. The tests play the host: they take the id
// of the last forwarded record and pass it to Complete on the shared service, which leads the
// answer to the callbacks and, for a waiting call, to its slot. That service is one object for the
// whole process, so a timeout set by one test would outlive it; TearDown puts the default back.
// The configuration is declared before the registries and therefore exists first.
class HostApiTest : public ::testing::Test {
 protected:
  void TearDown() override { Service().SetSyncTimeoutMs(CustomApiService::kSyncTimeoutMs); }
  static CustomApiService& Service() { return CustomApiService::GetInstance(); }

  // 0 when a wait under way ended soon after the program's end began and a later one
  // returned at once (neither ran a nested loop), each failing with its API's name.
  int EndedWaitsOutcome() {
    Service().SetSyncTimeoutMs(60000);  // a wait that did not end would hang the child
    const auto began = std::chrono::steady_clock::now();
    // Must be queued before the dispatch, because the dispatch blocks: the timer can fire only
    // inside the nested loop that the wait itself runs.
    QTimer::singleShot(20, [] { SyncWaits::Instance().EndAll(); });
    auto waiting = Call("hostA", {{"_sync", true}});
    Json ended;
    registry_.Dispatch(waiting, answers_.Function(), &ended);
    bool loop_ran = false;
    // A zero timer fires as soon as an event loop turns, so the flag stays false only if the
    // second dispatch returned without running one.
    QTimer::singleShot(0, [&] { loop_ran = true; });
    auto later = Call("hostA", {{"_sync", true}});
    Json refused;
    registry_.Dispatch(later, answers_.Function(), &refused);
    // 20 seconds lies far below the 60-second timeout, so a wait that merely timed out counts as a
    // failure while a slow machine still passes.
    const bool prompt = std::chrono::steady_clock::now() - began < std::chrono::seconds(20);
    const Json fail{{"errMsg", "hostA:fail"}};
    return prompt && ended == fail && refused == fail && !loop_ran ? 0 : 1;
  }

  // Gives 0 when nothing was forwarded, which cannot be taken for an id, as ids are expected above
  // 1000000.
  int64_t LastForwardedId() const {
    return targets_.service_page.records.empty() ? 0 : targets_.service_page.records.back().customApiCallbackId;
  }

  ConfigScope config_{Json{{"apis", {"hostA", "hostB"}}, {"web_apis", {"hostW"}}}};
  Targets targets_;
  Answers answers_;
  ApiManager registry_{Page(kPageNormal)};
  ApiManager web_registry_{Page(kPageWebView)};
};

TEST_F(HostApiTest, IdsFollowEachOtherAcrossViewsAndModules) {
  auto first = Call("hostA");
  registry_.Dispatch(first, answers_.Function(), nullptr);
  const int64_t id = LastForwardedId();
  // Only a lower bound is checked, since ids come from the shared service and earlier tests in the
  // process may have used some.
  EXPECT_GT(id, 1000000);
  auto second = Call("hostW");
  web_registry_.Dispatch(second, answers_.Function(), nullptr);
  // Both registries draw on one sequence: if hostA got 1000005, hostW gets 1000006. Separate
  // counters could give two pending calls the same id.
  EXPECT_EQ(LastForwardedId(), id + 1);
  EXPECT_EQ(targets_.service_page.records.back().extraCommand, "__process_call_webview_api__");
  EXPECT_EQ(targets_.service_page.records.back().event, "hostW");
}

TEST_F(HostApiTest, ThePlatformsApiListDecidesWhatGoesOut) {
  auto& applet = ConfigScope::Service().applet_;
  applet.hasApiInfo = true;
  // Only the first entry lists an API. A numeric apiName and a bare string are passed over, so the
  // text "hostA" does not list hostA and its call is refused below.
  applet.apiInfo = {Json{{"apiName", "hostB"}}, Json{{"apiName", 5}}, Json("hostA")};
  auto unlisted = Call("hostA");
  registry_.Dispatch(unlisted, answers_.Function(), nullptr);
  EXPECT_TRUE(targets_.service_page.records.empty());
  EXPECT_EQ(answers_.LastCode(), 1);
  EXPECT_EQ(answers_.LastData(), (Json{{"errMsg", "该 Api 未在平台备案"}}));

  auto listed = Call("hostB");
  registry_.Dispatch(listed, answers_.Function(), nullptr);
  EXPECT_EQ(targets_.service_page.Names(), QStringList{"hostB"});

  // With the flag off the list is not consulted, so an empty list does not refuse hostA.
  applet.hasApiInfo = false;
  applet.apiInfo.clear();
  auto any = Call("hostA");
  registry_.Dispatch(any, answers_.Function(), nullptr);
  EXPECT_EQ(targets_.service_page.Names(), (QStringList{"hostB", "hostA"}));
}

TEST_F(HostApiTest, TheHostsAnswerReachesTheCallOnceAndIsForgotten) {
  auto request = Call("hostA");
  registry_.Dispatch(request, answers_.Function(), nullptr);
  const int64_t id = LastForwardedId();
  ASSERT_TRUE(Service().FindCallback(id) != nullptr);
  // An array given as the answer's data reaches the callback as an empty object, so [] arrives as
  // {}.
  EXPECT_TRUE(Service().Complete(id, true, Json::array()));
  EXPECT_EQ(answers_.Count(), 1);
  EXPECT_EQ(answers_.LastCode(), 0);
  EXPECT_EQ(answers_.LastData(), Json::object());
  EXPECT_EQ(Service().FindCallback(id), nullptr);
  LogCapture log;
  // The first answer removed the entry, so a second one with the same id finds nothing: it returns
  // false, logs the id and leaves the count at 1.
  EXPECT_FALSE(Service().Complete(id, true, {{"late", 1}}));
  EXPECT_EQ(answers_.Count(), 1);
  EXPECT_TRUE(log.Contains("error|callback not found: " + std::to_string(id)));

  auto refused = Call("hostA");
  registry_.Dispatch(refused, answers_.Function(), nullptr);
  Service().Complete(LastForwardedId(), false, {{"errMsg", "host says no"}});
  EXPECT_EQ(answers_.LastCode(), 1);
  EXPECT_EQ(answers_.LastData(), (Json{{"errMsg", "host says no"}}));
}

TEST_F(HostApiTest, ASyncCallWaitsForItsOwnAnswerWhileOtherCallsGoOn) {
  auto pending = Call("hostB");
  // Kept apart from answers_, so that an answer delivered to the wrong call would show.
  Answers pending_answers;
  registry_.Dispatch(pending, pending_answers.Function(), nullptr);
  const int64_t other_id = LastForwardedId();

  std::vector<std::string> order;
  Answers inner_answers;
  // While the call below waits: another call of the same view, another id's answer, then
  // its own answer.
  QTimer::singleShot(0, [&] {
    auto inner = Call("getSetting");
    // Re-enters the registry while the outer Dispatch is still on the stack, so dispatching must
    // tolerate being nested.
    registry_.Dispatch(inner, inner_answers.Function(), nullptr);
    order.push_back("inner call answered " + std::to_string(inner_answers.Count()));
  });
  QTimer::singleShot(5, [&] {
    // Must not end the wait for hostA; if it did, "returned" would come before "own answer" in the
    // order checked below.
    Service().Complete(other_id, true, {{"other", 1}});
    order.push_back("other answer");
  });
  QTimer::singleShot(20, [&] {
    // The waiting call's id is worked out in advance: hostA is the next call forwarded after
    // hostB, so it gets other_id + 1.
    Service().Complete(other_id + 1, true, {{"x", 1}});
    order.push_back("own answer");
  });
  auto request = Call("hostA", {{"_sync", true}});
  Json slot;
  registry_.Dispatch(request, answers_.Function(), &slot);
  order.push_back("returned");

  EXPECT_EQ(order, (std::vector<std::string>{"inner call answered 1", "other answer", "own answer", "returned"}));
  EXPECT_EQ(slot, (Json{{"x", 1}}));
  ASSERT_EQ(answers_.Count(), 1);  // the success callback runs once as well
  EXPECT_EQ(answers_.LastData(), (Json{{"x", 1}}));
  EXPECT_EQ(pending_answers.LastData(), (Json{{"other", 1}}));
}

TEST_F(HostApiTest, AnAnswerThatComesAtOnceEndsTheWaitBeforeItStarts) {
  // The hook runs while the record is being handed over, so the answer is in before Dispatch gets
  // as far as waiting.
  targets_.service_page.react = [](const VelTorBridgeModel& record) {
    Service().Complete(record.customApiCallbackId, false, {{"why", "at once"}});
  };
  bool loop_ran = false;
  QTimer::singleShot(0, [&] { loop_ran = true; });
  // The number 1 counts as a request to wait, just as true does.
  auto request = Call("hostA", {{"_sync", 1}});
  Json slot;
  registry_.Dispatch(request, answers_.Function(), &slot);
  EXPECT_FALSE(loop_ran);
  // A failed answer that has no errMsg gets "hostA:fail" added in the slot, next to the fields the
  // host sent.
  EXPECT_EQ(slot, (Json{{"why", "at once"}, {"errMsg", "hostA:fail"}}));
  EXPECT_EQ(answers_.LastCode(), 1);
}

TEST_F(HostApiTest, ASyncCallWithoutAnAnswerFailsAfterTheTimeOutAndStaysPending) {
  Service().SetSyncTimeoutMs(30);
  LogCapture log;
  auto request = Call("hostA", {{"_sync", true}});
  Json slot;
  registry_.Dispatch(request, answers_.Function(), &slot);
  EXPECT_EQ(slot, (Json{{"errMsg", "hostA:fail"}}));
  EXPECT_TRUE(log.Contains("error|sync custom api hostA timeout"));
  const int64_t id = LastForwardedId();
  // The timeout fills the slot only. The callbacks have not run and the entry is still registered,
  // which is why Complete succeeds below.
  EXPECT_EQ(answers_.Count(), 0);
  // A late answer still reaches the callbacks.
  EXPECT_TRUE(Service().Complete(id, true, {{"late", true}}));
  EXPECT_EQ(answers_.LastData(), (Json{{"late", true}}));
}

// Ending for good is process-wide, so it runs in a process of its own: a wait under way ends
// when the program's end begins, and a wait asked for afterwards does not begin.
TEST_F(HostApiTest, TheProgramsEndEndsAWaitAndNoWaitBeginsAfterIt) {
  // This style starts the test binary afresh for the child instead of going on from a bare fork,
  // so the child sets up its own Qt application.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(EndedWaitsOutcome()), ::testing::ExitedWithCode(0), "");
}

TEST_F(HostApiTest, OnlyTheSynchronousRoadOfAnAppletViewWaits) {
  Service().SetSyncTimeoutMs(60000);  // a wait would hang the test
  bool loop_ran = false;
  QTimer::singleShot(0, [&] { loop_ran = true; });
  auto asynchronous = Call("hostA", {{"_sync", true}});
  // The flag alone does not cause a wait: without a slot there is nowhere to return an answer, so
  // the call is forwarded and Dispatch returns.
  registry_.Dispatch(asynchronous, answers_.Function(), nullptr);
  auto web = Call("hostW", {{"_sync", true}});
  Json slot;
  web_registry_.Dispatch(web, answers_.Function(), &slot);
  EXPECT_FALSE(loop_ran);
  // A web view's call leaves the slot untouched even with both the flag and a slot given.
  EXPECT_TRUE(slot.is_null());
  EXPECT_EQ(targets_.service_page.Names(), (QStringList{"hostA", "hostW"}));
}

}  // namespace
