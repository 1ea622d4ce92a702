#pragma once

#include "apis/api_module.h"

namespace com::quandrel::veltor::service {

// Media choice, handed to the page manager, which shows the picker and describes the chosen
// videos; and "compressVideo", which compresses nothing and hands the source back.
class MediaModule : public ApiModule {
 public:
  using ApiModule::ApiModule;
  QStringList GetApis() const override;
  void Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) override;
};

}  // namespace com::quandrel::veltor::service
