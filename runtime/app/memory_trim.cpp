#include "app/memory_trim.h"

#include <malloc.h>

#include <QCoreApplication>
#include <QTimer>

namespace com::quandrel::veltor::util {

void MemoryTrim::Soon() {
  static QTimer* timer = nullptr;
  if (timer == nullptr) {
    if (QCoreApplication::instance() == nullptr) return;
    // Owned by the application object, so it goes with it.
    timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    timer->setInterval(kQuietMs);
    QObject::connect(timer, &QTimer::timeout, [] { malloc_trim(0); });
    QObject::connect(timer, &QObject::destroyed, [] { timer = nullptr; });
  }
  timer->start();
}

}  // namespace com::quandrel::veltor::util
