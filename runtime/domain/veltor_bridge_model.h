#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>

#include "domain/api_callbacks.h"
#include "domain/page_model.h"
#include "domain/router_callback.h"

namespace com::quandrel::veltor::domain {

// The one message record between views, the command chain, API modules and the window,
// page manager, service page and IPC dispatcher. Copies share the callbacks and the router
// callback, so a receiver holding a copy may answer later.
//
// Slots that receive it by name must spell the parameter "const VelTorBridgeModel&" (the
// unqualified name) so that QMetaObject::invokeMethod finds them.
struct VelTorBridgeModel {
  VelTorBridgeModel() = default;
  // The defaults, then FromJson on the value.
  explicit VelTorBridgeModel(const nlohmann::json& value);

  // Reads "C", "event", "paramsString", "command", "extraCommand", "data", "type",
  // "callbackId" and "webviewIds" (a text holding a JSON array of texts) with the tolerant
  // getters; anything missing, malformed or mistyped leaves its field at the default. The
  // page model, the callbacks and the router callback are never read from JSON.
  void FromJson(const nlohmann::json& value);

  QString command;
  // Routing tag set by native code only ("__execute_service_bridge", "__execute_js_bridge",
  // "__process_call_webview_api__", "__process_invoke_customapi__"). The bridge clears it on
  // every record it builds from page text.
  QString extraCommand;
  QString event;
  QString paramsString;
  QStringList webviewIds;  // decimal view ids
  QString type;
  QString C;  // the API name
  QString data;
  int64_t callbackId = 0;
  int64_t customApiCallbackId = 0;
  PageModel pageModel;
  // The call's result callbacks; shared so that copies made for queued calls stay cheap,
  // and delivered at most once through util::ApiCallbacks::Invoke.
  std::shared_ptr<util::ApiCallbacks> callbacks;
  // The answer channel of the bridge query that produced the record; null otherwise.
  std::shared_ptr<RouterCallback> routerCallback;

  // Registers the record with Qt's meta-type system under its full name and under the
  // alias "VelTorBridgeModel", which queued calls across threads need; also PageModel.
  static void RegisterMetaType();
};

}  // namespace com::quandrel::veltor::domain

Q_DECLARE_METATYPE(com::quandrel::veltor::domain::VelTorBridgeModel)
