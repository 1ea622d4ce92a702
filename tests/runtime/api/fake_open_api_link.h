// The lifecycle's side of the server client in tests: proxy methods with scripted answers,
// a record of link messages and a count of update notices.
#pragma once

#include <QTimer>

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "api/open_api_link.h"

namespace com::quandrel::veltor::api::api_test {

class FakeOpenApiLink : public OpenApiLink {
 public:
  // Registered methods and their answers; an empty answer never comes.
  std::map<QString, std::optional<nlohmann::json>> proxy_answers;
  int timeout_ms = 30000;
  std::vector<QString> requested;
  std::vector<std::pair<QString, nlohmann::json>> sent;
  std::vector<std::pair<QString, nlohmann::json>> notified;
  int update_notices = 0;

  bool IsProxyMethod(const QString& method) const override { return proxy_answers.count(method) > 0; }
  int ProxyMethodTimeoutMs(const QString&) const override { return timeout_ms; }
  void RequestProxyMethod(const QString& method, const nlohmann::json&, ProxyCallback callback) override {
    requested.push_back(method);
    const auto answer = proxy_answers[method];
    // The host answers later, over the link.
    if (answer) QTimer::singleShot(0, [callback, data = *answer] { callback(data); });
  }
  void NotifyProxyMethod(const QString& method, const nlohmann::json& params) override {
    if (IsProxyMethod(method)) notified.emplace_back(method, params);
  }
  void Send(const QString& type, const nlohmann::json& data) override { sent.emplace_back(type, data); }
  void NotifyUpdateReady() override { ++update_notices; }
};

}  // namespace com::quandrel::veltor::api::api_test
