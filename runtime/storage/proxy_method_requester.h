#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace com::quandrel::veltor::manager {

// The runtime link's host-call proxy, as far as offline packages use it: ask the host to run
// one of its registered proxy methods and take its answer later, on the main thread. The
// callback receives the answer's "data" exactly once; a host that does not answer in time
// counts as an empty object.
class ProxyMethodRequester {
 public:
  using Callback = std::function<void(nlohmann::json data)>;

  virtual ~ProxyMethodRequester() = default;
  virtual void RequestProxyMethod(const std::string& method, const nlohmann::json& params,
                                  Callback callback) = 0;
};

}  // namespace com::quandrel::veltor::manager
