#include "veltor_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

namespace {

using com::quandrel::veltor::platform::VelTorWorkers;

// Holds the pool's only thread inside a job until released.
class Gate {
 public:
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void AwaitEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool open_ = false;
};

TEST(VelTorWorkers, ThreadCountIsClampedToOneThroughSixtyFour) {
  for (auto [asked, got] : {std::pair{0, 1}, std::pair{-5, 1}, std::pair{3, 3}, std::pair{100000, 64}}) {
    auto pool = std::make_shared<VelTorWorkers>();
    EXPECT_EQ(pool->Init(asked), got) << asked;
    EXPECT_EQ(pool->Init(7), got);  // a pool is sized once
    pool->Stop();
  }
}

TEST(VelTorWorkers, QueueHoldsAtMostOneJobBeyondTheLimit) {
  auto pool = std::make_shared<VelTorWorkers>();
  pool->Init(1);
  Gate gate;
  ASSERT_TRUE(pool->Dispatch([&] { gate.Wait(); }, "block", true));
  gate.AwaitEntered();
  std::atomic<int> ran{0};
  for (std::size_t i = 0; i <= VelTorWorkers::kMaxWaiting; ++i) {
    ASSERT_TRUE(pool->Dispatch([&] { ++ran; }, "job", true)) << i;
  }
  EXPECT_FALSE(pool->Dispatch([&] { ++ran; }, "one too many", false));
  gate.Open();
  pool->Stop();
  EXPECT_FALSE(pool->Dispatch([&] { ++ran; }, "after stop", false));
}

TEST(VelTorWorkers, StoppedPoolRunsOnlyJobsThatMustNotBeLost) {
  auto pool = std::make_shared<VelTorWorkers>();
  pool->Init(1);
  Gate gate;
  std::vector<std::string> ran;
  std::mutex ran_mutex;
  std::promise<void> done;
  pool->Dispatch([&] { gate.Wait(); }, "block", true);
  gate.AwaitEntered();
  auto record = [&](const std::string& name) {
    return [&, name] {
      std::lock_guard<std::mutex> lock(ran_mutex);
      ran.push_back(name);
    };
  };
  pool->Dispatch(record("message"), "invoke_api", true);
  pool->Dispatch(record("closed"), "lifecycle:2", false);
  pool->Dispatch(record("shown"), "lifecycle:4", true);
  pool->Dispatch([&] { done.set_value(); }, "last", false);
  pool->Stop();
  gate.Open();
  done.get_future().wait();
  std::lock_guard<std::mutex> lock(ran_mutex);
  EXPECT_EQ(ran, std::vector<std::string>{"closed"});
}

TEST(VelTorWorkers, JobsOfOneThreadRunInQueueOrder) {
  auto pool = std::make_shared<VelTorWorkers>();
  pool->Init(1);
  std::vector<int> order;
  std::promise<void> done;
  for (int i = 0; i < 50; ++i) pool->Dispatch([&order, i] { order.push_back(i); }, "job", true);
  pool->Dispatch([&] { done.set_value(); }, "last", true);
  done.get_future().wait();
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  pool->Stop();
}

}  // namespace
