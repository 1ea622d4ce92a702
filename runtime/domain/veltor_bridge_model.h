#pragma once

#include <QMetaType>
#include <QString>
#include <cstdint>
#include <memory>

#include "domain/api_callbacks.h"

namespace com::quandrel::veltor::domain {

// The one message record between views, the command chain, API modules and the window,
// page manager, service page and IPC dispatcher. This is the part the shared helpers rely
// on; the bridge adds the calling view and the engine callback.
//
// Slots that receive it by name must spell the parameter "const VelTorBridgeModel&" (the
// unqualified name) so that QMetaObject::invokeMethod finds them.
struct VelTorBridgeModel {
  QString command;
  QString extraCommand;
  QString event;
  QString paramsString;
  QString webviewIds;  // a JSON array held as text
  QString type;
  QString C;  // the API name
  QString data;
  int64_t callbackId = 0;
  int64_t customCallbackId = 0;
  // The call's result callbacks; shared so that copies made for queued calls stay cheap,
  // and delivered at most once through util::ApiCallbacks::Invoke.
  std::shared_ptr<util::ApiCallbacks> callbacks;

  // Registers the record with Qt's meta-type system under the name "VelTorBridgeModel",
  // which queued calls across threads need.
  static void RegisterMetaType();
};

}  // namespace com::quandrel::veltor::domain

Q_DECLARE_METATYPE(com::quandrel::veltor::domain::VelTorBridgeModel)
