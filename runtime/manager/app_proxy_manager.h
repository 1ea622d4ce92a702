#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

#include "storage/proxy_method_requester.h"

namespace com::quandrel::veltor::manager {

// The runtime's side of the host's proxy methods: named functions the host registered with
// the SDK library ("proxy_methods" of the start parameters). A request goes out over the link
// as "request_proxy_method" with a fresh id; the host's answer with that id hands its "data"
// to the caller's callback once. Every request has a time limit (the method's registered
// "timeout" in seconds, else 30 s): then the two offline methods are answered with {}, and a
// caller that gave a time-out callback learns of it; other callbacks are not called. Methods
// the host did not register are never sent. Main thread only.
class AppProxyManager : public QObject, public ProxyMethodRequester {
  Q_OBJECT

 public:
  using Callback = ProxyMethodRequester::Callback;
  using TimeoutCallback = std::function<void()>;

  static constexpr int kDefaultTimeoutSeconds = 30;
  // The largest time limit a timer can hold, in seconds.
  static constexpr int kMaxTimeoutSeconds = 2147483;

  // The process's proxy manager, reading the registered methods from the configuration on
  // first use.
  static AppProxyManager& Instance();
  // A manager over the given "proxy_methods" text (tests).
  explicit AppProxyManager(const QString& proxy_methods);

  bool IsProxyMethod(const std::string& name) const;
  // The time limit of one call of the method, in milliseconds.
  int TimeoutMs(const std::string& name) const;

  // Asks the host and returns at once.
  void RequestProxyMethod(const std::string& name, const nlohmann::json& params, Callback callback) override;
  void RequestProxyMethod(const std::string& name, const nlohmann::json& params, Callback callback,
                          TimeoutCallback on_timeout);
  // The same, returning only once the callback has run or the call has timed out; the main
  // thread keeps serving events meanwhile.
  void RequestProxyMethodSync(const std::string& name, const nlohmann::json& params, Callback callback,
                              TimeoutCallback on_timeout = {});
  // A one-way notice; no answer is expected.
  void NotifyProxyMethod(const std::string& name, const nlohmann::json& params);

  bool IsPending(int32_t id) const;

 public slots:
  // Every "request_proxy_method" message from the host: the answer of one pending call.
  void OnIpcMessage(const std::string& type, const nlohmann::json& data);

 private:
  struct PendingCall;

  const nlohmann::json* FindEntry(const std::string& name) const;
  static int TimeoutSecondsOf(const nlohmann::json& entry);
  void ProxyInvoke(const std::string& name, const nlohmann::json& params, Callback callback,
                   TimeoutCallback on_timeout, bool sync);
  void OnProxyTimeout(int32_t id);
  std::shared_ptr<PendingCall> Take(int32_t id, bool remove);

  nlohmann::json methods_;
  std::atomic<int32_t> next_id_{1};
  mutable std::mutex lock_;
  std::unordered_map<int32_t, std::shared_ptr<PendingCall>> pending_;
};

}  // namespace com::quandrel::veltor::manager
