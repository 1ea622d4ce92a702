// The main-thread runner as the modules use it: each task once, on the main thread, and
// nothing of it kept afterwards (the ordering cases are tested with the runner itself).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <memory>

#include "api_test_support.h"

namespace {

TEST(MainThreadRunner, EachTaskRunsOnceOnTheMainThreadAndNothingOfItIsKept) {
  int from_main = 0;
  std::atomic<int> from_worker{0};
  QThread* ran_on = nullptr;
  // What a task captures goes with the task once it has run.
  auto held = std::make_shared<int>(0);
  const std::weak_ptr<int> watch = held;
  com::quandrel::veltor::util::InvokeOnMainThread([&, held] { ++from_main; });
  std::unique_ptr<QThread> worker(QThread::create([&, held] {
    com::quandrel::veltor::util::InvokeOnMainThread([&, held] {
      ++from_worker;
      ran_on = QThread::currentThread();
    });
  }));
  held.reset();
  worker->start();
  worker->wait();
  worker.reset();
  veltor_test::SpinUntil([&] { return from_main == 1 && from_worker == 1 && watch.expired(); });
  veltor_test::RunPostedTasks();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(from_main, 1);
  EXPECT_EQ(from_worker.load(), 1);
  EXPECT_EQ(ran_on, QCoreApplication::instance()->thread());
  EXPECT_TRUE(watch.expired());
}

}  // namespace
