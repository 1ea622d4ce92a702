#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include "app/virtual_path.h"

namespace com::quandrel::veltor::service {

// How the file API reads its parameters and applies the root test.
class FileParams {
 public:
  static constexpr util::VirtualPath::Roots kUsr = util::VirtualPath::kUsr;
  static constexpr util::VirtualPath::Roots kAllRoots =
      util::VirtualPath::kUsr | util::VirtualPath::kTmp | util::VirtualPath::kStore;

  // A JSON string, else the empty text.
  static QString Text(const nlohmann::json& params, const char* key);
  // A non-empty JSON string, else the fallback.
  static QString Text(const nlohmann::json& params, const char* key, const char* fallback);
  // A JSON number cut toward zero, or a text read as a decimal integer, else the fallback.
  static int32_t Int(const nlohmann::json& params, const char* key, int32_t fallback);
  // "recursive": JSON true, a non-zero number or exactly the text "true".
  static bool Recursive(const nlohmann::json& params);
  // "<first> -> <second>", the two paths as the caller gave them.
  static QString Pair(const QString& first, const QString& second);
};

}  // namespace com::quandrel::veltor::service
