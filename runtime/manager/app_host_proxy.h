#pragma once

#include "apis/host_proxy.h"

namespace com::quandrel::veltor::manager {

class AppProxyManager;

// The host's proxy methods as the script APIs ask for them: every call is answered exactly
// once, with the host's data, or timed out with {} when the host stays silent past the
// method's time limit or never registered the method. Main thread only.
class AppHostProxy : public service::HostProxy {
 public:
  explicit AppHostProxy(AppProxyManager& proxies) : proxies_(proxies) {}

  // Unregistered methods are not sent: their callers hear a time-out, after they returned.
  void RequestProxyMethod(const QString& method, const nlohmann::json& params, Callback callback) override;

 private:
  AppProxyManager& proxies_;
};

}  // namespace com::quandrel::veltor::manager
