#pragma once

#include "apis/api_module.h"

namespace com::quandrel::veltor::service {

// The WebSocket task APIs. Each call goes, with the running applet's record, to the
// process's WebSocket service and is answered at once with whether the request was taken;
// the connection's life reaches the service view as events.
class WebSocketModule : public ApiModule {
 public:
  using ApiModule::ApiModule;
  QStringList GetApis() const override;
  void Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) override;
};

}  // namespace com::quandrel::veltor::service
