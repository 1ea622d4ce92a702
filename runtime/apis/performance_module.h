#pragma once

#include "apis/api_module.h"

namespace com::quandrel::veltor::service {

// "addPerformance": adds the page's timing records to the process-wide recorder; answered
// on the synchronous road only.
class PerformanceModule : public ApiModule {
 public:
  using ApiModule::ApiModule;
  QStringList GetApis() const override;
  void Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) override;
};

}  // namespace com::quandrel::veltor::service
