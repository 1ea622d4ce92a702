#pragma once

#include "apis/api_module.h"

namespace com::quandrel::veltor::service {

// Forwards a call of one of the host's own applet APIs (setting "apis") to the host: the
// call's callbacks are parked in CustomApiService and the service page sends the call over
// the runtime link. With "_sync" on the synchronous road the call waits for the answer.
// The registry reaches it through the host's name list, not through GetApis.
class CustomApiModule : public ApiModule {
 public:
  using ApiModule::ApiModule;
  QStringList GetApis() const override;
  void Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) override;

 protected:
  // The service page's command for the forwarded call.
  virtual QString ForwardCommand() const;
  // Whether a "_sync" call is waited for.
  virtual bool WaitsForSync() const;
};

}  // namespace com::quandrel::veltor::service
