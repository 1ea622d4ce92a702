// Throttling of starts through the C interface, with the limiter's clock replaced so that
// the waits are measured without waiting.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <vector>

#include "client_manager.h"
#include "local_server.h"
#include "runtime_link.h"
#include "temp_dir.h"
#include "veltor_api.h"

namespace {

using com::quandrel::veltor::platform::ClientManager;
using nlohmann::json;

// A store whose runtime program ends at once.
void InitThrottledStore(const veltor_test::TempDir& dir) {
  const std::string bundle = dir / "VelTor.app";
  std::filesystem::create_directories(bundle + "/Contents/MacOS");
  // The link sits where the program of a bundle is expected, so a start really spawns a process,
  // but one that exits without ever connecting.
  std::filesystem::create_symlink("/bin/true", bundle + "/Contents/MacOS/VelTor");
  const json config{{"appkey", "k"}, {"secret", "s"}, {"domain", "d"}, {"exe_path", bundle}};
  ASSERT_EQ(veltor_init_with_json("throttle", config.dump().c_str()), 0);
}

TEST(StartThrottle, StartsAreSpacedByTheInterval) {
  veltor_test::TempDir dir;
  std::uint64_t now = 5'000'000'000;
  std::vector<std::int64_t> sleeps;
  // The limiter belongs to the process-wide ClientManager, and these callbacks refer to locals of
  // this test. They must be taken out again before now and sleeps go out of scope.
  ClientManager::Instance()->limiter().set_clock([&] { return now; },
                                                 [&](std::int64_t micros) { sleeps.push_back(micros); });
  InitThrottledStore(dir);
  ASSERT_EQ(veltor_set_start_interval(1000), 0);
  EXPECT_EQ(veltor_start_applet("throttle", "vtappthrottled001"), 0);
  EXPECT_EQ(veltor_start_applet("throttle", "vtappthrottled002"), 0);
  EXPECT_EQ(veltor_start_applet("throttle", "vtappthrottled003"), 0);
  // The first start is free. The clock does not move during a sleep, so the third start is two
  // intervals away from now, not one.
  EXPECT_EQ(sleeps, (std::vector<std::int64_t>{1'000'000, 2'000'000}));

  EXPECT_EQ(veltor_set_start_interval(-1), VELTOR_ERROR_INVALID_INTERVAL);
  // In microseconds this would be 2,147,484,000, more than a signed 32-bit integer can hold. Both
  // refusals leave the earlier interval of 1 s in force.
  EXPECT_EQ(veltor_set_start_interval(2147484), VELTOR_ERROR_INVALID_INTERVAL);
  EXPECT_EQ(ClientManager::Instance()->limiter().interval(), 1'000'000);
  now += 10'000'000;  // idle: no burst is saved up, the next start goes at once
  EXPECT_EQ(veltor_start_applet("throttle", "vtappthrottled004"), 0);
  EXPECT_EQ(veltor_start_applet("throttle", "vtappthrottled005"), 0);
  EXPECT_EQ(sleeps.back(), 1'000'000);
  ASSERT_EQ(veltor_set_start_interval(0), 0);
  // With the interval at 0 the sleep callback is not called at all, so the list must keep its
  // length.
  const std::size_t before = sleeps.size();
  EXPECT_EQ(veltor_start_applet("throttle", "vtappthrottled006"), 0);
  EXPECT_EQ(veltor_start_applet("throttle", "vtappthrottled007"), 0);
  EXPECT_EQ(sleeps.size(), before);
  ClientManager::Instance()->limiter().set_clock(nullptr, nullptr);
}

// A sleep that lasts until the test ends it, and tells when it has begun.
class HeldSleep {
 public:
  // One condition variable serves both directions, so each change notifies all waiters and each
  // waiter checks its own flag. The flags are never reset: a Wake that comes before Sleep is not
  // lost, and later sleeps return at once.
  void Sleep() {
    std::unique_lock<std::mutex> lock(mutex_);
    asleep_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return woken_; });
  }
  void AwaitAsleep() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return asleep_; });
  }
  void Wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool asleep_ = false;
  bool woken_ = false;
};

// The promise can be fulfilled only once, so this callback suits a test that expects a single
// started event.
void SignalThrottledBound(LifecycleType, const char*, void* user_data) {
  static_cast<std::promise<void>*>(user_data)->set_value();
}

// A start waiting for its permit holds no lock: an applet that runs is shown at once.
TEST(StartThrottle, StartWaitingForItsPermitHoldsUpNoOtherStart) {
  veltor_test::TempDir dir;
  auto sleep = std::make_shared<HeldSleep>();
  // The clock is fixed, so once the free permit is taken the next start has to sleep, however
  // slowly the test runs. The callback shares ownership of the sleep object.
  ClientManager::Instance()->limiter().set_clock([] { return std::uint64_t{9'000'000'000}; },
                                                 [sleep](std::int64_t) { sleep->Sleep(); });
  InitThrottledStore(dir);
  const std::string running = "vtappthrottleshow";
  static std::promise<void> bound;  // outlives the worker that sets it
  // Registered before the link connects, so that the started event cannot be missed.
  ASSERT_EQ(veltor_register_lifecycle(running.c_str(), kLifecycleStarted, SignalThrottledBound, &bound), 0);
  veltor_test::RuntimeLink runtime;
  runtime.appid = running;
  ASSERT_TRUE(runtime.Connect(com::quandrel::veltor::platform::CurrentSocketPath()));
  // The test plays the runtime itself: this message makes the applet count as running, and the
  // started event confirms it.
  runtime.Send("init", json{{"appid", running}, {"appstore", "throttle"}, {"identify", "shown"}});
  ASSERT_EQ(bound.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  ASSERT_EQ(veltor_set_start_interval(1000), 0);
  EXPECT_EQ(veltor_start_applet("throttle", "vtappthrottlefree"), 0);  // the free permit

  auto waiting = std::async(std::launch::async, [] { return veltor_start_applet("throttle", "vtappthrottlewait"); });
  // Without this the second start could run before the first one sleeps, and the test would prove
  // nothing.
  sleep->AwaitAsleep();
  auto shown = std::async(std::launch::async, [&] { return veltor_start_applet("throttle", running.c_str()); });
  const bool answered = shown.wait_for(std::chrono::seconds(60)) == std::future_status::ready;  // a hang guard
  // Woken before the assertion: the futures of std::async block in their destructors, so returning
  // early with the sleeper still held would hang the test.
  sleep->Wake();
  ASSERT_TRUE(answered) << "the start of a running applet waited behind a sleeping start";
  EXPECT_EQ(shown.get(), VELTOR_ERROR_APPLET_RUNNING);
  // Starting an applet that already runs gives an error code to the caller, while its runtime is
  // told to show itself.
  EXPECT_EQ(runtime.Receive()["type"], "show_applet");
  EXPECT_EQ(waiting.get(), 0);
  ASSERT_EQ(veltor_set_start_interval(0), 0);
  ClientManager::Instance()->limiter().set_clock(nullptr, nullptr);
}

}  // namespace
