#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

namespace com::quandrel::veltor::manager {

// Strict readers of a script call's argument object: a key takes its default unless its
// value has the JSON type the default has. An argument that is not an object reads as all
// defaults.
class WindowArgs {
 public:
  static QString Text(const nlohmann::json& args, const char* key, const QString& fallback = QString());
  static bool Bool(const nlohmann::json& args, const char* key, bool fallback);
  static int Int(const nlohmann::json& args, const char* key, int fallback);
  static bool Has(const nlohmann::json& args, const char* key);
  // The elements of an array that are texts, in order; others are left out.
  static QStringList Texts(const nlohmann::json& args, const char* key);
};

}  // namespace com::quandrel::veltor::manager
