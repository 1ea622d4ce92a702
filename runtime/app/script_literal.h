#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <string>

namespace com::quandrel::veltor::util {

// The one way outside values enter scripts that native code builds: a text becomes a JSON
// string literal, JSON becomes freshly written JSON. Nothing a page, server, package or host
// sends can then end the literal early and run as code. Script templates put these results
// where an expression stands, without quotes of their own: "f(" + Text(x) + ")".
class ScriptLiteral {
 public:
  // "..." with quotes, backslashes, control characters and the two JavaScript line
  // separators (U+2028, U+2029) escaped; other characters as they are.
  static QString Text(const QString& text);
  static QString Text(const std::string& utf8);
  // The JSON value written compactly (invalid UTF-8 replaced), for the same places.
  static QString Json(const nlohmann::json& value);
  // JSON text parsed (depth-limited) and written again; "null" when it is not JSON.
  static QString JsonText(const QString& json_text);
};

}  // namespace com::quandrel::veltor::util
