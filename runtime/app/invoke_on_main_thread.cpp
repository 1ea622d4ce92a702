#include "app/invoke_on_main_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <utility>

namespace com::quandrel::veltor::util {

void InvokeOnMainThread(std::function<void()> task) {
  // One queued call on the application object: it runs on the main thread when the loop
  // next delivers posted events, from any calling thread, and from the main thread only
  // after the caller's stack has unwound. The call owns the task until it has run.
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

}  // namespace com::quandrel::veltor::util
