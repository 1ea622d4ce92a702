// The host's requests and a runtime's messages under strain, through the C interface with a
// runtime played by the test on a real socket: every request is answered exactly once (by the
// runtime, at its deadline, or at the link's end), and nothing a runtime sends is dropped when
// the host's callbacks lag behind; the library reads more slowly instead. Each test runs in a
// process of its own.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ipc_frame.h"
#include "no_destructor.h"
#include "scenario_fixture.h"

namespace veltor_test {
namespace {

using com::quandrel::veltor::platform::EncodeFrame;
using com::quandrel::veltor::platform::MakeRuntimeEnvelope;
using nlohmann::json;
using namespace std::chrono_literals;

const std::string kTimeout = R"({"errCode":-117,"errMsg":"timeout"})";

// The answer a runtime gives to one of the host's requests (the type and data it sends).
std::pair<std::string, json> AnswerTo(const json& request) {
  const std::string type = request.value("type", "");
  const json& data = request["data"];
  if (type == "back_button_click") {
    return {type, json{{"callback_id", data["callback_id"]}, {"close_window", true}}};
  }
  if (type == "custom_info") {
    return {type, json{{"callback_id", data["callback_id"]}, {"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}}};
  }
  const json id = data.contains("callbackid") ? data["callbackid"] : data["callback_id"];
  return {"success_callback_api", json{{"callbackid", id}, {"data", {{"answered", type}}}}};
}

enum class After { kLinkClosed, kClosedByHost };

struct AfterCase {
  const char* name;
  After after;
};

class AnsweredRequests : public Scenario, public ::testing::WithParamInterface<AfterCase> {};

// A request the runtime answered is handed to the host once: neither an answer the runtime
// repeats nor the runtime's end afterwards reaches the handler again (a host lets its user
// data go there).
TEST_P(AnsweredRequests, ReachTheHostOnceAlsoWhenTheRuntimeThenGoes) {
  const std::string app = "vtappansweredonce";
  OnEveryEvent(app);
  InitStore();
  std::unique_ptr<RuntimeLink> runtime = ConnectRuntime(app, AppletIdentify(app));
  Tagged info{&Log(), "info"};
  ASSERT_EQ(Sdk().veltor_applet_info(app.c_str(), RecordTaggedResult, &info), 0);
  ASSERT_EQ(Sdk().veltor_invoke_back(app.c_str(), RecordBack, &Log()), 0);
  ASSERT_EQ(
      Sdk().veltor_applet_proc_info(app.c_str(), kVelTorProcInfoWindowGeometry, "{}", RecordCustomInfo, &Log()), 0);
  for (int i = 0; i < 3; ++i) {
    const auto [type, data] = AnswerTo(runtime->Receive());
    runtime->Send(type, data);
    runtime->Send(type, data);
  }
  EXPECT_EQ(Wait(Tag("info"))["text"], R"({"answered":"applet_info"})");
  EXPECT_EQ(Wait(Kind("back"))["text"], R"({"close_window":true})");
  EXPECT_EQ(Wait(Kind("custom_info"))["text"], R"({"height":4,"width":3,"x":1,"y":2})");
  // What the runtime's end owes the host comes after anything its earlier messages caused.
  if (GetParam().after == After::kLinkClosed) {
    runtime.reset();
    Wait(Lifecycle(kLifecycleClosed, app));
  } else {
    ASSERT_EQ(Sdk().veltor_close_applet_async(app.c_str(), RecordClose, &Log()), 0);
    EXPECT_EQ(runtime->Receive()["type"], "shutdown");
    runtime.reset();
    Wait(Kind("closed"));
  }
  EXPECT_EQ(Log().Count(Tag("info")), 1u);
  EXPECT_EQ(Log().Count(Kind("back")), 1u);
  EXPECT_EQ(Log().Count(Kind("custom_info")), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnsweredRequests,
                         ::testing::Values(AfterCase{"LinkClosed", After::kLinkClosed},
                                           AfterCase{"ClosedByHost", After::kClosedByHost}),
                         [](const auto& info) { return std::string(info.param.name); });

// A runtime that takes the host's requests and answers none: each request hears the timeout
// once, at the deadline the store set; the answers that come later go nowhere, and the
// runtime's end afterwards owes nothing more.
TEST_F(Scenario, RequestsARuntimeLeavesUnansweredEndOnceAtTheirDeadline) {
  const std::string app = "vtappleftwaiting1";
  OnEveryEvent(app);
  Sdk().veltor_register_api(kVelTorAppletApi, "vtLastCall", RecordApi, &Log());
  json config = Env().StoreConfig();
  config["request_timeout_ms"] = "300";
  ASSERT_EQ(Sdk().veltor_init_with_json(kStore, config.dump().c_str()), VELTOR_OK);
  std::unique_ptr<RuntimeLink> runtime = ConnectRuntime(app, AppletIdentify(app));
  const std::vector<std::string> tags{"info", "record", "event", "invoke", "search"};
  std::map<std::string, Tagged> tagged;
  for (const std::string& tag : tags) tagged[tag] = Tagged{&Log(), tag};
  EXPECT_EQ(Sdk().veltor_applet_info(app.c_str(), RecordTaggedResult, &tagged["info"]), 0);
  EXPECT_EQ(Sdk().veltor_performance_record(app.c_str(), RecordTaggedResult, &tagged["record"]), 0);
  EXPECT_EQ(Sdk().veltor_call_applet_event(app.c_str(), "onTap", "{}", RecordTaggedResult, &tagged["event"]), 0);
  EXPECT_EQ(
      Sdk().veltor_invoke_api(kVelTorWebViewApi, app.c_str(), "pageFn", "{}", RecordTaggedResult, &tagged["invoke"]),
      0);
  EXPECT_EQ(Sdk().veltor_search_app(app.c_str(), "vt", RecordTaggedResult, &tagged["search"]), 0);
  EXPECT_EQ(Sdk().veltor_invoke_back(app.c_str(), RecordBack, &Log()), 0);
  EXPECT_EQ(
      Sdk().veltor_applet_proc_info(app.c_str(), kVelTorProcInfoWindowGeometry, "{}", RecordCustomInfo, &Log()), 0);
  std::vector<json> requests;
  for (int i = 0; i < 7; ++i) requests.push_back(runtime->Receive());

  const EventLog::Match timed_out = [](const json& event) { return event.value("text", "") == kTimeout; };
  ASSERT_TRUE(Log().WaitForCount(timed_out, 7, 20s));
  for (const std::string& tag : tags) EXPECT_EQ(Wait(Tag(tag))["text"], kTimeout) << tag;
  EXPECT_EQ(Wait(Kind("back"))["text"], kTimeout);
  EXPECT_EQ(Wait(Kind("custom_info"))["text"], kTimeout);

  for (const json& request : requests) {
    const auto [type, data] = AnswerTo(request);
    runtime->Send(type, data);
  }
  // The runtime's messages are handled in order on one worker: once this call reaches the
  // host, the late answers have been handled.
  runtime->Send("invoke_api", json{{"event", "vtLastCall"}, {"data", "{}"}, {"callback_id", 1}});
  Wait(Kind("api"));
  runtime.reset();
  Wait(Lifecycle(kLifecycleClosed, app));
  for (const std::string& tag : tags) EXPECT_EQ(Log().Count(Tag(tag)), 1u) << tag;
  EXPECT_EQ(Log().Count(Kind("back")), 1u);
  EXPECT_EQ(Log().Count(Kind("custom_info")), 1u);
}

// Holds every call of the host API "vtflood" until opened, then records each call's number.
class HostGate {
 public:
  static HostGate& Get() {
    static com::quandrel::veltor::utils::NoDestructor<HostGate> gate;
    return *gate.get();
  }
  static void Api(const char*, const char* params, void*, int) { Get().Call(params); }

  bool WaitEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 60s, [this] { return entered_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  void Call(const char* params) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      entered_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
    }
    Log().Add(json{{"kind", "flood"}, {"n", json::parse(params).value("n", -1)}});
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool open_ = false;
};

// Writes `bytes` from `offset` on without blocking while the peer takes them; stops when it
// has taken nothing for `quiet`. Returns the new offset.
std::size_t WriteUntilQuiet(int fd, const std::string& bytes, std::size_t offset, std::chrono::milliseconds quiet) {
  while (offset < bytes.size()) {
    const ssize_t sent = ::send(fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      offset += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
    pollfd ready{fd, POLLOUT, 0};
    if (::poll(&ready, 1, static_cast<int>(quiet.count())) == 0) break;
  }
  return offset;
}

struct FloodCase {
  const char* name;
  int calls;
  std::size_t payload;
  bool backs_up;  // more than the library's queue holds: the runtime must be kept waiting
};

class FloodOfCalls : public Scenario, public ::testing::WithParamInterface<FloodCase> {};

// A runtime calls a host API far faster than the host's handler returns (it is held): beyond
// what the applet's queue holds, by count or by bytes, the library stops reading and the
// runtime waits. Once the handler goes on, every call reaches it once, in order, and so does
// the lifecycle event the host raised meanwhile.
TEST_P(FloodOfCalls, EveryCallReachesTheHostOnceAndTheRuntimeWaitsMeanwhile) {
  const FloodCase& c = GetParam();
  const std::string app = "vtappfloodofcall1";
  OnEveryEvent(app);
  Sdk().veltor_register_api(kVelTorAppletApi, "vtflood", HostGate::Api, nullptr);
  InitStore();
  std::unique_ptr<RuntimeLink> runtime = ConnectRuntime(app, AppletIdentify(app));
  std::string frames;
  for (int n = 0; n < c.calls; ++n) {
    const json params{{"n", n}, {"pad", std::string(c.payload, 'p')}};
    const json call{{"event", "vtflood"}, {"data", params.dump()}, {"callback_id", n + 1}};
    frames += *EncodeFrame(MakeRuntimeEnvelope("invoke_api", call, app, 0));
  }
  const std::size_t first = frames.size() / static_cast<std::size_t>(c.calls);
  ASSERT_TRUE(runtime->WriteRaw(frames.substr(0, first)));
  ASSERT_TRUE(HostGate::Get().WaitEntered());
  const std::size_t written = WriteUntilQuiet(runtime->fd(), frames, first, 2s);
  if (c.backs_up) {
    EXPECT_LT(written, frames.size()) << "the library read everything while its host held the calls";
  }
  EXPECT_EQ(Sdk().veltor_hide_applet(app.c_str()), VELTOR_OK);
  HostGate::Get().Open();
  ASSERT_TRUE(runtime->WriteRaw(frames.substr(written)));

  ASSERT_TRUE(Log().WaitForCount(Kind("flood"), static_cast<std::size_t>(c.calls)));
  int expected = 0;
  for (const json& event : Log().Snapshot()) {
    if (event.value("kind", "") != "flood") continue;
    EXPECT_EQ(event["n"], expected++);
  }
  EXPECT_EQ(expected, c.calls);
  EXPECT_EQ(Wait(Lifecycle(kLifecycleHidden, app))["event"], kLifecycleHidden);
  EXPECT_EQ(Log().Count(Lifecycle(kLifecycleHidden, app)), 1u);
  EXPECT_EQ(Sdk().veltor_is_applet_open(app.c_str()), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, FloodOfCalls,
                         ::testing::Values(FloodCase{"ManySmall", 1500, 16, false},
                                           FloodCase{"FewLarge", 40, 1024 * 1024, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltor_test
