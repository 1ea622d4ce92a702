#pragma once

#include "apis/api_module.h"

namespace com::quandrel::veltor::service {

// "applyUpdate": the window restarts the applet on its newer package.
class UpdateModule : public ApiModule {
 public:
  using ApiModule::ApiModule;
  QStringList GetApis() const override;
  void Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) override;
};

}  // namespace com::quandrel::veltor::service
