/*
 * Keeps a host function as an untyped pointer with its user_data, and casts it back on each call
 * to the signature that its version selects.
 */
#include "custom_api.h"

#include <fmt/format.h>

#include "wrapper_log.h"

namespace com::quandrel::veltor::platform {

CustomApi::CustomApi(std::string name, VelTorApiType api_type, void* handler, void* user_data,
                     CustomApiVersion version)
    : name_(std::move(name)), api_type_(api_type), handler_(handler), user_data_(user_data), version_(version) {
  logger::Debug("CustomApi create: {}", fmt::ptr(user_data_));
}

CustomApi::~CustomApi() { logger::Debug("~CustomApi: {}", name_); }

void CustomApi::Invoke(const char* api_name, const char* params, int callback_id, const char* appid) const {
  logger::Info("CustomApi Invoke: {} {} {}", api_name, callback_id, fmt::ptr(user_data_));
  if (handler_ == nullptr) {
    logger::Error("CustomApi Invoke error!: {} {}", api_name, callback_id);
    return;
  }
  // Version 1 takes the longer signature, with appid last; other values get four arguments. The
  // version must match the handler's real type, as the cast hides a mismatch.
  if (version_ == kCustomApiVersion1) {
    reinterpret_cast<VelTorApiHandlerV2>(handler_)(api_name, params, user_data_, callback_id, appid);
  } else {
    reinterpret_cast<VelTorApiHandler>(handler_)(api_name, params, user_data_, callback_id);
  }
}

}  // namespace com::quandrel::veltor::platform
