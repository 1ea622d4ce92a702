#pragma once

#include <string>

#include "veltor_api.h"

namespace com::quandrel::veltor::platform {

// One host API registration. Calls hold their own reference, so a registration replaced
// while a call runs stays alive until that call returns.
class CustomApi {
 public:
  CustomApi(std::string name, VelTorApiType api_type, void* handler, void* user_data, CustomApiVersion version);
  virtual ~CustomApi();

  // Calls the host's handler with the argument list of its version.
  void Invoke(const char* api_name, const char* params, int callback_id, const char* appid) const;

  const std::string& name() const { return name_; }

 private:
  std::string name_;
  VelTorApiType api_type_;
  void* handler_;
  void* user_data_;
  CustomApiVersion version_;
};

}  // namespace com::quandrel::veltor::platform
