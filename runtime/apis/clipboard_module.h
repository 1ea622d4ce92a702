#pragma once

#include "apis/api_module.h"

namespace com::quandrel::veltor::service {

// "getClipboardData" and "setClipboardData" on the system clipboard's plain text.
class ClipboardModule : public ApiModule {
 public:
  using ApiModule::ApiModule;
  QStringList GetApis() const override;
  void Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) override;
};

}  // namespace com::quandrel::veltor::service
