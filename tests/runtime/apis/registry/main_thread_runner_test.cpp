// The main-thread runner as the modules use it: each task once, and the timer that carried
// it deleted afterwards (the ordering cases are tested with the runner itself).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <vector>

#include "api_test_support.h"

namespace {

// Keeps every timer that is about to be deleted later.
class DeferredDeleteWatch : public QObject {
 public:
  DeferredDeleteWatch() { QCoreApplication::instance()->installEventFilter(this); }
  ~DeferredDeleteWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::DeferredDelete) {
      if (auto* timer = qobject_cast<QTimer*>(watched)) timers.push_back(timer);
    }
    return false;
  }
  std::vector<QPointer<QTimer>> timers;
};

TEST(MainThreadRunner, EachTaskRunsOnceOnTheMainThreadAndItsTimerIsGone) {
  DeferredDeleteWatch watch;
  int from_main = 0;
  std::atomic<int> from_worker{0};
  QThread* ran_on = nullptr;
  com::quandrel::veltor::util::InvokeOnMainThread([&] { ++from_main; });
  std::unique_ptr<QThread> worker(QThread::create([&] {
    com::quandrel::veltor::util::InvokeOnMainThread([&] {
      ++from_worker;
      ran_on = QThread::currentThread();
    });
  }));
  worker->start();
  worker->wait();
  veltor_test::SpinUntil([&] { return from_main == 1 && from_worker == 1 && watch.timers.size() >= 2; });
  veltor_test::RunPostedTasks();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(from_main, 1);
  EXPECT_EQ(from_worker.load(), 1);
  EXPECT_EQ(ran_on, QCoreApplication::instance()->thread());
  ASSERT_GE(watch.timers.size(), 2u);
  for (const auto& timer : watch.timers) EXPECT_TRUE(timer.isNull());
}

}  // namespace
