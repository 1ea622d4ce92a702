#pragma once

#include <QString>
#include <functional>
#include <nlohmann/json.hpp>

namespace com::quandrel::veltor::service {

// The host's proxy methods as the script APIs use them: one asynchronous call whose answer
// comes back later on the main thread, exactly once, also when the host does not answer in
// time (timed_out true, data {}). The runtime link implements it and installs it in
// ApiSeams.
class HostProxy {
 public:
  using Callback = std::function<void(bool timed_out, const nlohmann::json& data)>;

  virtual ~HostProxy() = default;
  virtual void RequestProxyMethod(const QString& method, const nlohmann::json& params, Callback callback) = 0;
};

}  // namespace com::quandrel::veltor::service
