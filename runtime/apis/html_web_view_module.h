#pragma once

#include "apis/api_module.h"

namespace com::quandrel::veltor::service {

// Web-page views embedded in a page: the requests go to the page manager, which answers them.
class HtmlWebViewModule : public ApiModule {
 public:
  using ApiModule::ApiModule;
  QStringList GetApis() const override;
  void Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) override;
};

}  // namespace com::quandrel::veltor::service
