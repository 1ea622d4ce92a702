// The main-thread runner defers each task to a later pass of the main loop, exactly once.
#include "app/invoke_on_main_thread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>

namespace {

using com::quandrel::veltor::util::InvokeOnMainThread;

// Runs the event loop until `done` holds (a guard timer ends a hung wait).
void SpinUntil(const std::function<bool()>& done) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(0);
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
}

TEST(InvokeOnMainThread, FromTheMainThreadTheTaskRunsAfterTheCallerReturns) {
  std::vector<int> order;
  InvokeOnMainThread([&] { order.push_back(2); });
  order.push_back(1);
  SpinUntil([&] { return order.size() == 2; });
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(InvokeOnMainThread, FromAWorkerTheTaskRunsOnceOnTheMainThread) {
  std::atomic<int> runs{0};
  QThread* ran_on = nullptr;
  std::unique_ptr<QThread> worker(QThread::create([&] {
    InvokeOnMainThread([&] {
      ++runs;
      ran_on = QThread::currentThread();
    });
  }));
  worker->start();
  worker->wait();
  SpinUntil([&] { return runs.load() == 1; });
  EXPECT_EQ(ran_on, QCoreApplication::instance()->thread());
  // Further passes of the loop run nothing more.
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(runs.load(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
