#pragma once

#include "apis/api_module.h"

namespace com::quandrel::veltor::service {

// Pickers, previews, image information and compression, and saving to the album. Every call
// runs on a later turn of the main thread's event loop, where dialogs and windows may open;
// the services answer through the call's callbacks.
class ImageModule : public ApiModule {
 public:
  using ApiModule::ApiModule;
  QStringList GetApis() const override;
  QHash<QString, QString> GetScopes() const override;
  void Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) override;
};

}  // namespace com::quandrel::veltor::service
