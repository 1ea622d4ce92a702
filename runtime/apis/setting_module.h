#pragma once

#include "apis/api_module.h"

namespace com::quandrel::veltor::service {

// "getSetting": the applet's authorisation settings, always answered as the text "{}".
class SettingModule : public ApiModule {
 public:
  using ApiModule::ApiModule;
  QStringList GetApis() const override;
  void Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) override;
};

}  // namespace com::quandrel::veltor::service
