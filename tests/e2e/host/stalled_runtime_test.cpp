// A runtime that stalls (stopped by a signal) while the host asks it things: each request
// hears the timeout once, at the deadline the store set, and what the runtime answers once it
// runs again goes nowhere. Through the SDK library and the real runtime program.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <string>

#include "host_world.h"

namespace veltor_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string kStalledApplet = VELTOR_SAMPLE_ID_ONE_PAGE;
const std::string kTimeout = R"({"errCode":-117,"errMsg":"timeout"})";

EventLog::Match TaggedResult(const std::string& tag) {
  return [tag](const json& event) { return event.value("kind", "") == "result" && event.value("tag", "") == tag; };
}

// Resumes the runtime however the test ends: a stopped process would outlive the test.
class Stopped {
 public:
  explicit Stopped(pid_t pid) : pid_(pid) { stopped_ = ::kill(pid_, SIGSTOP) == 0; }
  ~Stopped() { Resume(); }
  Stopped(const Stopped&) = delete;
  Stopped& operator=(const Stopped&) = delete;
  bool stopped() const { return stopped_; }
  void Resume() {
    if (stopped_) ::kill(pid_, SIGCONT);
    stopped_ = false;
  }

 private:
  pid_t pid_;
  bool stopped_ = false;
};

TEST(StalledRuntime, EachRequestEndsOnceAtItsDeadlineAndTheLateAnswersGoNowhere) {
  HostWorld world;
  ASSERT_EQ(world.Init(json{{"request_timeout_ms", "5000"}}), VELTOR_OK);
  ASSERT_FALSE(world.Start(kStalledApplet).empty());
  ASSERT_TRUE(world.WaitLifecycle(kLifecycleDomReady, kStalledApplet)) << world.Logs();
  SdkLibrary& sdk = world.sdk();
  EventLog& events = world.events();
  // Running, it answers.
  Tagged before{&events, "before"};
  ASSERT_EQ(sdk.veltor_applet_info(kStalledApplet.c_str(), RecordTaggedResult, &before), VELTOR_OK);
  EXPECT_TRUE(events.WaitFor(TaggedResult("before"))["data"].contains("version")) << world.Logs();

  const std::optional<Runtime> runtime = world.RuntimeFor(kStalledApplet);
  ASSERT_TRUE(runtime.has_value());
  Stopped stall(runtime->pid);
  ASSERT_TRUE(stall.stopped());
  std::map<std::string, Tagged> tagged{{"info", {&events, "info"}}, {"record", {&events, "record"}},
                                       {"event", {&events, "event"}}};
  EXPECT_EQ(sdk.veltor_applet_info(kStalledApplet.c_str(), RecordTaggedResult, &tagged["info"]), VELTOR_OK);
  EXPECT_EQ(sdk.veltor_performance_record(kStalledApplet.c_str(), RecordTaggedResult, &tagged["record"]), VELTOR_OK);
  EXPECT_EQ(sdk.veltor_call_applet_event(kStalledApplet.c_str(), "vtNudge", "{}", RecordTaggedResult, &tagged["event"]),
            VELTOR_OK);
  EXPECT_EQ(sdk.veltor_invoke_back(kStalledApplet.c_str(), RecordBack, &events), VELTOR_OK);
  const EventLog::Match timed_out = [](const json& event) { return event.value("text", "") == kTimeout; };
  ASSERT_TRUE(events.WaitForCount(timed_out, 4, 60s));
  for (const auto& [tag, user_data] : tagged) EXPECT_EQ(events.WaitFor(TaggedResult(tag))["text"], kTimeout) << tag;
  EXPECT_EQ(events.WaitFor(Kind("back"))["text"], kTimeout);

  // Running again, it answers what it was asked while stopped, and then this: one runtime
  // answers in order, so the late answers have reached the library before this one.
  stall.Resume();
  Tagged after{&events, "after"};
  ASSERT_EQ(sdk.veltor_applet_info(kStalledApplet.c_str(), RecordTaggedResult, &after), VELTOR_OK);
  EXPECT_TRUE(events.WaitFor(TaggedResult("after"))["data"].contains("version")) << world.Logs();
  for (const auto& [tag, user_data] : tagged) EXPECT_EQ(events.Count(TaggedResult(tag)), 1u) << tag;
  EXPECT_EQ(events.Count(Kind("back")), 1u);
  EXPECT_EQ(sdk.veltor_is_applet_open(kStalledApplet.c_str()), 1);
  EXPECT_TRUE(world.guard().QuitAll());
}

}  // namespace
}  // namespace veltor_test
