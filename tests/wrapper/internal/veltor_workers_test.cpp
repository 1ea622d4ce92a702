#include "veltor_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <condition_variable>
#include <future>
#include <memory>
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

struct FullCase {
  const char* name;
  std::size_t jobs;
  std::size_t weight;
};

class FullQueue : public ::testing::TestWithParam<FullCase> {};

// A queue full by count or by bytes still takes every job (each is owed to the host), and
// holds back the reader that waits for room until the host's callbacks have caught up.
TEST_P(FullQueue, TakesEveryJobAndHoldsTheReaderUntilThereIsRoom) {
  const FullCase& c = GetParam();
  auto pool = std::make_shared<VelTorWorkers>();
  pool->Init(1);
  auto gate = std::make_shared<Gate>();
  auto ran = std::make_shared<std::atomic<std::size_t>>(0);
  ASSERT_TRUE(pool->Dispatch([gate] { gate->Wait(); }, "block", true));
  gate->AwaitEntered();
  for (std::size_t i = 0; i + 1 < c.jobs; ++i) {
    ASSERT_TRUE(pool->Dispatch([ran] { ++*ran; }, "job", true, c.weight)) << i;
  }
  EXPECT_FALSE(pool->Full());
  ASSERT_TRUE(pool->Dispatch([ran] { ++*ran; }, "job", true, c.weight));
  EXPECT_TRUE(pool->Full());
  // Beyond the bound too: an answer or a lifecycle event is never refused.
  ASSERT_TRUE(pool->Dispatch([ran] { ++*ran; }, "answer", true, c.weight));
  std::future<void> reader = std::async(std::launch::async, [pool] { pool->WaitForRoom(); });
  // The only thread is held: the queue cannot shrink, so the reader cannot be through.
  EXPECT_EQ(reader.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_TRUE(pool->Full());
  gate->Open();
  reader.wait();
  auto record = std::make_shared<Record>();
  std::future<void> done = record->done.get_future();
  pool->Dispatch([record] { record->done.set_value(); }, "last", false);
  done.wait();
  EXPECT_EQ(ran->load(), c.jobs + 1);
  EXPECT_FALSE(pool->Full());
  pool->Stop();
}

INSTANTIATE_TEST_SUITE_P(Bounds, FullQueue,
                         ::testing::Values(FullCase{"ByCount", VelTorWorkers::kMaxWaiting, 0},
                                           FullCase{"ByBytes", 4, VelTorWorkers::kMaxWaitingBytes / 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VelTorWorkers, AStoppedPoolReleasesItsReaderAndRefusesJobs) {
  auto pool = std::make_shared<VelTorWorkers>();
  pool->Init(1);
  auto gate = std::make_shared<Gate>();
  pool->Dispatch([gate] { gate->Wait(); }, "block", true);
  gate->AwaitEntered();
  pool->Dispatch([] {}, "heavy", true, VelTorWorkers::kMaxWaitingBytes);
  std::future<void> reader = std::async(std::launch::async, [pool] { pool->WaitForRoom(); });
  pool->Stop();
  reader.wait();
  EXPECT_FALSE(pool->Dispatch([] {}, "after stop", false));
  gate->Open();
}

// A job owed to the host runs on the pool it belongs to, or, once that pool has stopped (or
// there is none), on a thread of its own.
TEST(VelTorWorkers, AnOwedJobRunsAlsoWhenItsPoolHasStopped) {
  auto stopped = std::make_shared<VelTorWorkers>();
  stopped->Init(1);
  stopped->Stop();
  for (const std::shared_ptr<VelTorWorkers>& pool : {stopped, std::shared_ptr<VelTorWorkers>()}) {
    auto ran = std::make_shared<std::promise<void>>();
    std::future<void> done = ran->get_future();
    ASSERT_TRUE(VelTorWorkers::DispatchOwed(pool, [ran] { ran->set_value(); }, "owed"));
    done.wait();
  }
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
