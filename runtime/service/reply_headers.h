#pragma once

#include <nlohmann/json.hpp>

class QNetworkReply;

namespace com::quandrel::veltor::service {

// The response headers of a reply as the network events and answers carry them.
class ReplyHeaders {
 public:
  // One member per header name, name and value read as Latin-1 (repeated headers arrive
  // joined by the HTTP layer); null when the reply has no headers.
  static nlohmann::json Object(const QNetworkReply& reply);
  // The cookies the response sets, each in its full Set-Cookie form as the HTTP layer
  // writes it back, read as Latin-1; null when it sets none.
  static nlohmann::json Cookies(const QNetworkReply& reply);
  // The HTTP status code; 0 when there was no response.
  static int Status(const QNetworkReply& reply);
};

}  // namespace com::quandrel::veltor::service
