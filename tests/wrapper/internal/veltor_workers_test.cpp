#include "veltor_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

namespace {

using com::quandrel::veltor::platform::VelTorWorkers;

// Holds the pool's only thread inside a job until released. Jobs hold it through a shared
// pointer: a worker may still be leaving Wait() when the test that made it returns.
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

// What the jobs of one test record; shared with the jobs, which may outlive the test.
struct Record {
  std::mutex mutex;
  std::vector<std::string> names;
  std::promise<void> done;

  std::function<void()> Job(const std::string& name) {
    return [this, name] {
      std::lock_guard<std::mutex> lock(mutex);
      names.push_back(name);
    };
  }
  std::vector<std::string> Names() {
    std::lock_guard<std::mutex> lock(mutex);
    return names;
  }
};

TEST(VelTorWorkers, ThreadCountIsClampedToOneThroughSixtyFour) {
  for (auto [asked, got] : {std::pair{0, 1}, std::pair{-5, 1}, std::pair{3, 3}, std::pair{100000, 64}}) {
    auto pool = std::make_shared<VelTorWorkers>();
    EXPECT_EQ(pool->Init(asked), got) << asked;
    EXPECT_EQ(pool->Init(7), got);  // a pool is sized once
    pool->Stop();
  }
}

TEST(VelTorWorkers, FullQueueRefusesOnlyJobsThatMayBeDropped) {
  auto pool = std::make_shared<VelTorWorkers>();
  pool->Init(1);
  auto gate = std::make_shared<Gate>();
  auto record = std::make_shared<Record>();
  auto ran = std::make_shared<std::atomic<int>>(0);
  std::future<void> done = record->done.get_future();
  ASSERT_TRUE(pool->Dispatch([gate] { gate->Wait(); }, "block", true));
  gate->AwaitEntered();
  for (std::size_t i = 0; i <= VelTorWorkers::kMaxWaiting; ++i) {
    ASSERT_TRUE(pool->Dispatch([ran] { ++*ran; }, "job", true)) << i;
  }
  // Droppable jobs stop at one beyond the limit; jobs owed to the host queue behind them.
  EXPECT_FALSE(pool->Dispatch([ran] { ++*ran; }, "one too many", true));
  EXPECT_TRUE(pool->Dispatch(record->Job("connection_lost"), "connection_lost", false));
  EXPECT_TRUE(pool->Dispatch(record->Job("closed"), "lifecycle:2", false));
  EXPECT_FALSE(pool->Dispatch([ran] { ++*ran; }, "still too many", true));
  EXPECT_TRUE(pool->Dispatch([record] { record->done.set_value(); }, "last", false));
  gate->Open();
  done.wait();
  EXPECT_EQ(ran->load(), static_cast<int>(VelTorWorkers::kMaxWaiting) + 1);
  EXPECT_EQ(record->Names(), (std::vector<std::string>{"connection_lost", "closed"}));
  pool->Stop();
  EXPECT_FALSE(pool->Dispatch(record->Job("after stop"), "after stop", false));
}

TEST(VelTorWorkers, StoppedPoolRunsOnlyJobsThatMustNotBeLost) {
  auto pool = std::make_shared<VelTorWorkers>();
  pool->Init(1);
  auto gate = std::make_shared<Gate>();
  auto record = std::make_shared<Record>();
  std::future<void> done = record->done.get_future();
  pool->Dispatch([gate] { gate->Wait(); }, "block", true);
  gate->AwaitEntered();
  pool->Dispatch([record] { record->Job("message")(); }, "invoke_api", true);
  pool->Dispatch([record] { record->Job("closed")(); }, "lifecycle:2", false);
  pool->Dispatch([record] { record->Job("shown")(); }, "lifecycle:4", true);
  pool->Dispatch([record] { record->done.set_value(); }, "last", false);
  pool->Stop();
  gate->Open();
  done.wait();
  EXPECT_EQ(record->Names(), std::vector<std::string>{"closed"});
}

TEST(VelTorWorkers, JobsOfOneThreadRunInQueueOrder) {
  auto pool = std::make_shared<VelTorWorkers>();
  pool->Init(1);
  auto record = std::make_shared<Record>();
  // The future is taken before the job that fulfils the promise can run: the two must not race.
  std::future<void> done = record->done.get_future();
  for (int i = 0; i < 50; ++i) pool->Dispatch([record, i] { record->Job(std::to_string(i))(); }, "job", true);
  pool->Dispatch([record] { record->done.set_value(); }, "last", true);
  done.wait();
  const std::vector<std::string> names = record->Names();
  ASSERT_EQ(names.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(names[i], std::to_string(i));
  pool->Stop();
}

}  // namespace
