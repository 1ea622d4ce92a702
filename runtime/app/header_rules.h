#pragma once

#include <QByteArray>
#include <nlohmann/json.hpp>

namespace com::quandrel::veltor::service {

// What a script may put into request headers, of its HTTP and WebSocket calls and of the web
// pages it has a view load: a header name must be an HTTP token and a value must hold no CR,
// LF or NUL, so that no text of a script can end a header line and start another one.
class HeaderRules {
 public:
  static bool IsToken(const QByteArray& name);
  static bool IsSafeValue(const QByteArray& value);
  // The value a "header" member stands for: a JSON string as it is (UTF-8), any other value
  // as its compact JSON text.
  static QByteArray ValueOf(const nlohmann::json& member);
  // True unless `header` is an object with a member whose name is no token or whose value (as
  // ValueOf gives it) is not safe.
  static bool ObjectValid(const nlohmann::json& header);
  // ObjectValid of the params' "header" (true when there is none).
  static bool HeadersValid(const nlohmann::json& params);
};

}  // namespace com::quandrel::veltor::service
