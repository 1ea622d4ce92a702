// What the public header promises a host beyond the result codes: which lifecycle events an
// export raises or leaves out, how long a lifecycle registration lasts, and what a repeated
// answer or an empty custom event does. Driven through the C interface with fake runtimes.
#include <gtest/gtest.h>

#include <string>

#include "event_waits.h"
#include "scenario_fixture.h"

namespace veltor_test {
namespace {

using nlohmann::json;

// A runtime whose first act after "init" is a report: once the report has reached the host,
// every lifecycle job that its "init" queued on the applet's one worker thread has run.
void ReportsItsStart(const std::string& app) { Env().WriteScript(app, json::array({{{"op", "report_start"}}})); }

void RecordSecondHandler(LifecycleType event, const char* appid, void* user_data) {
  static_cast<EventLog*>(user_data)->Add(json{{"kind", "second_handler"}, {"event", event}, {"appid", appid}});
}

// The library's note that a link ended whose client had already gone.
bool LoggedEndOfForgottenLink() {
  const std::string log = Env().LogText();
  return log.find("OnClientClose client closed, msg ignore") != std::string::npos ||
         log.find("OnClientError client closed, msg ignore") != std::string::npos;
}

TEST_F(Scenario, ASecondLifecycleHandlerForTheSameTypeIsIgnored) {
  const std::string app = "vtappcontract0001";
  ReportsItsStart(app);
  ASSERT_EQ(Sdk().veltor_register_lifecycle(app.c_str(), kLifecycleStarted, RecordLifecycle, &Log()), VELTOR_OK);
  EXPECT_EQ(Sdk().veltor_register_lifecycle(app.c_str(), kLifecycleStarted, RecordSecondHandler, &Log()), VELTOR_OK);
  InitStore();
  Start(app);

  Wait(StartOf(app));
  EXPECT_EQ(Log().Count(Lifecycle(kLifecycleStarted, app)), 1u);
  EXPECT_EQ(Log().Count(Kind("second_handler")), 0u);
}

TEST_F(Scenario, CloseRaisesNoClosedEventAndTheRegistrationEndsWithTheRuntime) {
  const std::string app = "vtappcontract0002";
  ReportsItsStart(app);
  OnEveryEvent(app);
  InitStore();
  Start(app);
  Wait(StartOf(app));
  ASSERT_EQ(Log().Count(Lifecycle(kLifecycleStarted, app)), 1u);

  ASSERT_FALSE(LoggedEndOfForgottenLink());
  ASSERT_EQ(Sdk().veltor_close_applet(app.c_str()), VELTOR_OK);
  EXPECT_EQ(Sdk().veltor_is_applet_open(app.c_str()), 0);
  // The runtime leaves on "shutdown"; the library has seen its link end once it says so.
  ASSERT_TRUE(WaitForFiles(Env().data_root(), LoggedEndOfForgottenLink));
  EXPECT_EQ(Log().Count(Lifecycle(kLifecycleClosed, app)), 0u);

  // Started again without a new registration: the applet's events reach no handler.
  Start(app);
  ASSERT_TRUE(Log().WaitForCount(StartOf(app), 2));
  EXPECT_EQ(Log().Count(Lifecycle(kLifecycleStarted, app)), 1u);
}

TEST_F(Scenario, StartingARunningAppletShowsItWithoutAShownEvent) {
  const std::string app = "vtappcontract0003";
  ReportsItsStart(app);
  OnEveryEvent(app);
  InitStore();
  Start(app);
  Wait(StartOf(app));

  EXPECT_EQ(Sdk().veltor_start_applet(kStore, app.c_str()), VELTOR_ERROR_APPLET_RUNNING);
  EXPECT_TRUE(ReceivedData("show_applet").is_null());
  // Hidden is queued behind anything the start could have raised on the same worker.
  ASSERT_EQ(Sdk().veltor_hide_applet(app.c_str()), VELTOR_OK);
  Wait(Lifecycle(kLifecycleHidden, app));
  EXPECT_EQ(Log().Count(Lifecycle(kLifecycleShown, app)), 0u);
}

// Answers each call twice and records what the second answer returned.
void AnswersTwice(const char*, const char*, void*, int callback_id) {
  VelTorParams answer = Sdk().veltor_create_params();
  Sdk().veltor_params_set(answer, "n", "1");
  const int first = Sdk().veltor_callback_success(callback_id, answer);
  const int second = Sdk().veltor_callback_success(callback_id, answer);
  const int failure = Sdk().veltor_callback_failure(callback_id, answer);
  Sdk().veltor_destory_params(answer);
  Log().Add(json{{"kind", "answers"}, {"first", first}, {"second", second}, {"failure", failure}});
}

TEST_F(Scenario, ACallIsAnsweredOnceAndAnEmptyCustomEventSendsNothing) {
  const std::string app = "vtappcontract0004";
  Env().WriteScript(
      app, json::array({
               {{"op", "send"}, {"type", "invoke_api"}, {"data", {{"event", "twice"}, {"data", "{}"}, {"callback_id", 7}}}},
               {{"op", "expect"}, {"type", "success_callback_api"}, {"report", true}},
               {{"op", "report_start"}},
           }));
  Sdk().veltor_register_api(kVelTorAppletApi, "twice", AnswersTwice, nullptr);
  InitStore();
  Start(app);

  const json answers = Wait(Kind("answers"));
  EXPECT_EQ(answers["first"], VELTOR_OK);
  EXPECT_EQ(answers["second"], VELTOR_ERROR_FAILED);
  EXPECT_EQ(answers["failure"], VELTOR_ERROR_APPID_NO_EXISTS);
  EXPECT_EQ(ReceivedData("success_callback_api"), (json{{"callback_id", 7}, {"data", {{"n", "1"}}}}));

  Wait(StartOf(app));
  EXPECT_EQ(Sdk().veltor_send_custom_event(app.c_str(), ""), VELTOR_OK);
  EXPECT_EQ(Sdk().veltor_send_custom_event(app.c_str(), "after"), VELTOR_OK);
  // Frames reach the runtime in order: the first custom event it got is the second one sent.
  EXPECT_EQ(ReceivedData("custom_event"), (json{{"params", "after"}}));
}

}  // namespace
}  // namespace veltor_test
