/*
 * Passes a runtime's call on to the host's C handler, with the JSON parameters turned into text.
 */
#include "proxy_method.h"

#include <fmt/format.h>

#include "ipc_frame.h"
#include "wrapper_log.h"

namespace com::quandrel::veltor::platform {

ProxyMethod::ProxyMethod(std::string name, VelTorProxyHandler handler, void* user_data)
    : name_(std::move(name)), handler_(handler), user_data_(user_data) {
  logger::Info("ProxyMethod created: {}", name_);
}

ProxyMethod::~ProxyMethod() { logger::Info("~ProxyMethod: {}", name_); }

void ProxyMethod::Invoke(const std::string& appid, int callback_id, const nlohmann::json& params) const {
  logger::Info("ProxyMethod Invoke: {} {} {}", name_, callback_id, fmt::ptr(user_data_));
  // A registration may hold a null handler: the call is then logged and dropped, and the caller is
  // not told.
  if (handler_ == nullptr) {
    logger::Error("ProxyMethod Invoke error!: {} {}", name_, callback_id);
    return;
  }
  // The text lives only until the handler returns, so a handler that needs it longer must copy it.
  const std::string text = DumpCompact(params);
  handler_(appid.c_str(), name_.c_str(), user_data_, callback_id, text.c_str());
}

}  // namespace com::quandrel::veltor::platform
