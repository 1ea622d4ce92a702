#pragma once

#include <QString>
#include <nlohmann/json.hpp>

// Looks into the pages of a runtime through its remote-debugging port: "/json/list" finds
// the page, DevTools "Runtime.evaluate" runs an expression in it and returns its value.
// Every wait is bounded.
class DevTools {
 public:
  explicit DevTools(QString port) : port_(std::move(port)) {}

  // The debugging targets of type "page" ("url", "webSocketDebuggerUrl", ...).
  nlohmann::json Pages() const;
  // The value of the expression (JSON-serialisable) in the first page whose address
  // contains url_part; null when there is no such page or the expression threw.
  nlohmann::json Evaluate(const QString& url_part, const QString& expression) const;
  // The value of the expression in the page whose "webSocketDebuggerUrl" is socket_url (for
  // pages that share one address).
  nlohmann::json EvaluateAt(const QString& socket_url, const QString& expression) const;
  // Evaluates until the expression is true (at most timeout_ms); whether it became true.
  bool WaitUntil(const QString& url_part, const QString& expression, int timeout_ms = 20000) const;
  // The values of the expression in every page whose address contains url_part (pages of
  // one address, such as several windows of one built-in page), in the order listed.
  nlohmann::json EvaluateEach(const QString& url_part, const QString& expression) const;

 private:
  QString SocketUrl(const QString& url_part) const;
  nlohmann::json Run(const QString& url_part, const QString& expression, bool await_promise) const;
  static nlohmann::json RunAt(const QString& socket_url, const QString& expression, bool await_promise);

  QString port_;
};
