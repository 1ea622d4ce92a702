#pragma once

#include <nlohmann/json.hpp>

#include "apis/api_module.h"
#include "domain/api_result.h"

namespace com::quandrel::veltor::service {

// The UDP and TCP socket APIs. Every call runs as a task on the main thread, in a later
// turn of its event loop, and answers through its callbacks with the socket service's
// result; traffic reaches the service view as events. "bindUDPPort" on the synchronous
// road waits for its task in a nested event loop and puts the result's data into the
// synchronous slot; on the asynchronous road it answers through the callbacks.
class SocketModule : public ApiModule {
 public:
  using ApiModule::ApiModule;
  QStringList GetApis() const override;
  void Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) override;

  // One call by name against the process's socket service (main thread).
  static util::ApiResult RunTask(const QString& name, const nlohmann::json& params);

 private:
  static void BindAndWait(const nlohmann::json& params, nlohmann::json* sync_result);
};

}  // namespace com::quandrel::veltor::service
