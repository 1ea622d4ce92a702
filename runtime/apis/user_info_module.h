#pragma once

#include "apis/api_module.h"

namespace com::quandrel::veltor::service {

// The user's information from the host, behind the "scope.userInfo" consent: "getUserProfile"
// and "operateVCData" (only its "webapi_getuserinfo" request) ask the host's proxy methods
// and answer with the host's data, or "timeout" when the host does not answer in time.
class UserInfoModule : public ApiModule {
 public:
  using ApiModule::ApiModule;
  QStringList GetApis() const override;
  QHash<QString, QString> GetScopes() const override;
  void Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) override;

 private:
  static void Ask(const QString& name, const nlohmann::json& params, const domain::VelTorBridgeModel& request);
};

}  // namespace com::quandrel::veltor::service
