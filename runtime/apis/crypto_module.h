#pragma once

#include "apis/api_module.h"

namespace com::quandrel::veltor::service {

// "sm4Encrypt": seals a text with the content codec (the same sealing as the runtime's
// link) and answers the sealed text.
class CryptoModule : public ApiModule {
 public:
  using ApiModule::ApiModule;
  QStringList GetApis() const override;
  void Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) override;
};

}  // namespace com::quandrel::veltor::service
