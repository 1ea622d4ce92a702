/*
 * Keeps a mutex-guarded table of weakly held component pointers, so a component destroyed after it
 * was registered reads back as null, not as a dangling pointer.
 */
#include "app/message_targets.h"

#include <QMutexLocker>

namespace com::quandrel::veltor::util {

MessageTargets& MessageTargets::Instance() {
  static MessageTargets instance;
  return instance;
}

void MessageTargets::Set(Target target, QObject* object) {
  QMutexLocker lock(&mutex_);
  targets_[target] = object;
}

QObject* MessageTargets::Get(Target target) const {
  QMutexLocker lock(&mutex_);
  return targets_[target].data();
}

}  // namespace com::quandrel::veltor::util
