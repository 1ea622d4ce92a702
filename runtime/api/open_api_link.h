#pragma once

#include <QString>

#include <functional>
#include <nlohmann/json.hpp>

namespace com::quandrel::veltor::api {

// What the server client needs of the applet lifecycle and the runtime link: the host's
// proxy methods, one link message, and the service page's update notice. The lifecycle
// installs its implementation on the client; without one, no proxy method is registered,
// link messages are dropped with a log line and update notices only log.
class OpenApiLink {
 public:
  using ProxyCallback = std::function<void(const nlohmann::json& data)>;

  virtual ~OpenApiLink() = default;
  // Whether the host registered a proxy method of that name.
  virtual bool IsProxyMethod(const QString& method) const = 0;
  // Time limit of one call of the method, in milliseconds (the registered "timeout").
  virtual int ProxyMethodTimeoutMs(const QString& method) const = 0;
  // Asks the host asynchronously; the callback receives the answer's "data", at most once.
  virtual void RequestProxyMethod(const QString& method, const nlohmann::json& params,
                                  ProxyCallback callback) = 0;
  // Tells the host through one of its proxy methods, expecting no answer; nothing happens
  // when the host did not register the method. A link with no one-way message asks and drops
  // the answer.
  virtual void NotifyProxyMethod(const QString& method, const nlohmann::json& params) {
    if (IsProxyMethod(method)) RequestProxyMethod(method, params, [](const nlohmann::json&) {});
  }
  // Sends one message to the SDK library (no callback id).
  virtual void Send(const QString& type, const nlohmann::json& data) = 0;
  // Tells the running applet's service page that a newer package is in place.
  virtual void NotifyUpdateReady() = 0;
};

}  // namespace com::quandrel::veltor::api
