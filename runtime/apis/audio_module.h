#pragma once

#include "apis/api_module.h"

namespace com::quandrel::veltor::service {

// Background and inner audio and the audio sources, run on a later turn of the main thread's
// event loop against AudioService.
class AudioModule : public ApiModule {
 public:
  using ApiModule::ApiModule;
  QStringList GetApis() const override;
  void Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) override;
};

}  // namespace com::quandrel::veltor::service
