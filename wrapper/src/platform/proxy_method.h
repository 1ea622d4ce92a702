/*
 * Ties a method name to a host handler and the pointer handed back to it on each call. The pointer
 * is not owned or freed here.
 */
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "veltor_api.h"

namespace com::quandrel::veltor::platform {

// One proxy method registration of the host.
class ProxyMethod {
 public:
  ProxyMethod(std::string name, VelTorProxyHandler handler, void* user_data);
  virtual ~ProxyMethod();

  void Invoke(const std::string& appid, int callback_id, const nlohmann::json& params) const;

  const std::string& name() const { return name_; }

 private:
  std::string name_;
  VelTorProxyHandler handler_;
  void* user_data_;
};

}  // namespace com::quandrel::veltor::platform
