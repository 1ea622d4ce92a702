#pragma once

#include "apis/api_module.h"

namespace com::quandrel::veltor::service {

// Location and maps. The desktop has no position source: "getLocation" answers a fixed
// position, and the map APIs go through the service page to the page layer, which shows the
// built-in map and location pages and embeds map components.
class LocationModule : public ApiModule {
 public:
  using ApiModule::ApiModule;
  QStringList GetApis() const override;
  QHash<QString, QString> GetScopes() const override;
  void Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) override;
};

}  // namespace com::quandrel::veltor::service
