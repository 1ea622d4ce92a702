#pragma once

#include "apis/api_module.h"

namespace com::quandrel::veltor::service {

// The recorder ("recorderManager", scope "scope.record"): start, stop, pause and resume on a
// later turn of the main thread's event loop. The call itself is never answered; the
// recorder reports through its "onRecorderManager" events.
class RecordModule : public ApiModule {
 public:
  using ApiModule::ApiModule;
  QStringList GetApis() const override;
  QHash<QString, QString> GetScopes() const override;
  void Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) override;
};

}  // namespace com::quandrel::veltor::service
