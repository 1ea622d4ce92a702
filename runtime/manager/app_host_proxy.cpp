#include "manager/app_host_proxy.h"

#include <memory>

#include "app/invoke_on_main_thread.h"
#include "domain/log_category.h"
#include "manager/app_proxy_manager.h"

namespace com::quandrel::veltor::manager {

namespace {

using HostProxyCallback = service::HostProxy::Callback;

// The caller's callback, run at most once whichever way the call ends.
class Once {
 public:
  explicit Once(HostProxyCallback callback) : callback_(std::move(callback)) {}
  void operator()(bool timed_out, const nlohmann::json& data) {
    if (!callback_) return;
    const HostProxyCallback callback = std::move(callback_);
    callback_ = nullptr;
    callback(timed_out, data);
  }

 private:
  HostProxyCallback callback_;
};

}  // namespace

void AppHostProxy::RequestProxyMethod(const QString& method, const nlohmann::json& params, Callback callback) {
  auto once = std::make_shared<Once>(std::move(callback));
  const std::string name = method.toStdString();
  if (!proxies_.IsProxyMethod(name)) {
    // Nothing goes to the host; the caller still hears once, after it has returned.
    VT_LOG(Warning) << "proxy method not registered by the host: " << name.c_str();
    util::InvokeOnMainThread([once] { (*once)(true, nlohmann::json::object()); });
    return;
  }
  proxies_.RequestProxyMethod(
      name, params, [once](const nlohmann::json& data) { (*once)(false, data); },
      [once] { (*once)(true, nlohmann::json::object()); });
}

}  // namespace com::quandrel::veltor::manager
