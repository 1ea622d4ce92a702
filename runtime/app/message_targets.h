#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>

namespace com::quandrel::veltor::util {

// The components that bridge records are posted to. The applet manager registers each one
// when it creates it at start; until then a post finds no target and calls nothing.
class MessageTargets {
 public:
  // kCallbackManager: the handler of the built-in pages' requests (slot "OnCustomMessage").
  enum Target { kIpcMessage = 0, kPageManager, kWindow, kServicePage, kCallbackManager, kTargetCount };

  static MessageTargets& Instance();

  void Set(Target target, QObject* object);
  QObject* Get(Target target) const;

 private:
  MessageTargets() = default;

  mutable QMutex mutex_;
  QPointer<QObject> targets_[kTargetCount];
};

}  // namespace com::quandrel::veltor::util
