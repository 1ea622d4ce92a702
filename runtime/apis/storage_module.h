#pragma once

#include "apis/api_module.h"

namespace com::quandrel::veltor::service {

// The applet's key-value storage: set, get, info, remove and clear, each also as a
// synchronous "...Sync" name, in the current applet's namespace of AppletStorage.
class StorageModule : public ApiModule {
 public:
  using ApiModule::ApiModule;
  QStringList GetApis() const override;
  void Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) override;
};

}  // namespace com::quandrel::veltor::service
