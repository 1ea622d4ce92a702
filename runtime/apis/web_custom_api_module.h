#pragma once

#include "apis/custom_api_module.h"

namespace com::quandrel::veltor::service {

// Forwards a call of one of the host's web-view APIs (setting "web_apis") from a web-page
// view; never waits.
class WebCustomApiModule : public CustomApiModule {
 public:
  using CustomApiModule::CustomApiModule;
  bool IsWebModule() const override;

 protected:
  QString ForwardCommand() const override;
  bool WaitsForSync() const override;
};

}  // namespace com::quandrel::veltor::service
