#pragma once

#include "apis/api_module.h"

namespace com::quandrel::veltor::service {

// "authorize": hands the call to the window, whose authorisation flow asks the user and
// answers (or replays the guarded call the registry wrapped into it).
class AuthorizeModule : public ApiModule {
 public:
  using ApiModule::ApiModule;
  QStringList GetApis() const override;
  void Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) override;
};

}  // namespace com::quandrel::veltor::service
