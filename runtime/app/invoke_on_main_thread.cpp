#include "app/invoke_on_main_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <utility>

namespace com::quandrel::veltor::util {

void InvokeOnMainThread(std::function<void()> task) {
  // A timer must be started from its own thread: the queued "start" lets any thread post,
  // and on the main thread it defers the task until the caller's stack has unwound. The
  // timer has no parent and deletes itself once the task has run.
  auto* timer = new QTimer();
  timer->moveToThread(QCoreApplication::instance()->thread());
  timer->setSingleShot(true);
  QObject::connect(
      timer, &QTimer::timeout, timer,
      [timer, task = std::move(task)]() {
        task();
        timer->deleteLater();
      },
      Qt::DirectConnection);
  QMetaObject::invokeMethod(timer, "start", Qt::QueuedConnection, Q_ARG(int, 0));
}

}  // namespace com::quandrel::veltor::util
