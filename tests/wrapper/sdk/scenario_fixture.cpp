/*
 * Helpers for scenarios that drive the SDK from outside and observe it through a shared event log.
 * Callbacks registered with the SDK record into the log, and tests wait on it with predicates
 * built here. ConnectRuntime adds the other end, a link that behaves like a started runtime.
 */
#include "scenario_fixture.h"

#include "sealed_text.h"

namespace veltor_test {

using nlohmann::json;

json Wait(const EventLog::Match& match) {
  // A wait that finds no match yields null; the failure is recorded, but the test goes on with the
  // null event.
  json event = Log().WaitFor(match);
  EXPECT_FALSE(event.is_null()) << "event did not arrive";
  return event;
}

EventLog::Match StartOf(const std::string& appid) {
  return [appid](const json& event) {
    // Report has to be checked first, because operator[] on a const json requires the key to
    // exist.
    return Report("start")(event) && event["report"]["start"].value("app_id", "") == appid;
  };
}

EventLog::Match Tag(const std::string& tag) {
  return [tag](const json& event) { return event.value("kind", "") == "result" && event.value("tag", "") == tag; };
}

json ReceivedData(const std::string& type) { return Wait(Report("received", type))["report"]["message"]["data"]; }

json InitData(const std::string& appid, const std::string& identify) {
  return json{{"appid", appid}, {"appstore", kStore}, {"identify", identify}, {"applet_file_path", "/" + identify}};
}

std::string AppletIdentify(const std::string& appid) {
  return com::quandrel::veltor::platform::Sha256Hex(appid).substr(0, 32);
}

std::unique_ptr<RuntimeLink> ConnectRuntime(const std::string& appid, const std::string& identify) {
  auto runtime = std::make_unique<RuntimeLink>();
  runtime->appid = appid;
  EXPECT_TRUE(runtime->Connect(Env().SocketPath()));
  // Counted before init is sent, so earlier starts of the same applet cannot satisfy the wait:
  // with two in the log, it waits for the third.
  const std::size_t started = Log().Count(Lifecycle(kLifecycleStarted, appid));
  runtime->Send("init", InitData(appid, identify));
  EXPECT_TRUE(Log().WaitForCount(Lifecycle(kLifecycleStarted, appid), started + 1));
  return runtime;
}

void Scenario::SetUp() { Sdk().veltor_register_api(kVelTorAppletApi, "__report", ReportApi, &Log()); }

void Scenario::InitStore() {
  ASSERT_EQ(Sdk().veltor_init_with_json(kStore, Env().StoreConfig().dump().c_str()), VELTOR_OK);
}

void Scenario::Start(const std::string& appid) {
  ASSERT_EQ(Sdk().veltor_start_applet(kStore, appid.c_str()), VELTOR_OK);
}

void Scenario::OnEveryEvent(const std::string& appid) {
  ASSERT_EQ(Sdk().veltor_register_lifecycle(appid.c_str(), kLifecycleAny, RecordLifecycle, &Log()), VELTOR_OK);
}

}  // namespace veltor_test
