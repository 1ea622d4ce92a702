/*
 * Reads typed values out of a JSON argument object. The readers share one lookup and then test the
 * type themselves, so a wrong type ends like a missing key and nothing throws.
 */
#include "manager/window_args.h"

#include <limits>

namespace com::quandrel::veltor::manager {

namespace {

// The pointer leads into args and holds only while args lives unchanged. A key whose value is JSON
// null is found, so Has is true for it while the typed readers give their default.
const nlohmann::json* Find(const nlohmann::json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

}  // namespace

bool WindowArgs::Has(const nlohmann::json& args, const char* key) { return Find(args, key) != nullptr; }

QString WindowArgs::Text(const nlohmann::json& args, const char* key, const QString& fallback) {
  const nlohmann::json* value = Find(args, key);
  if (value == nullptr || !value->is_string()) return fallback;
  return QString::fromStdString(value->get<std::string>());
}

bool WindowArgs::Bool(const nlohmann::json& args, const char* key, bool fallback) {
  const nlohmann::json* value = Find(args, key);
  return (value != nullptr && value->is_boolean()) ? value->get<bool>() : fallback;
}

int WindowArgs::Int(const nlohmann::json& args, const char* key, int fallback) {
  const nlohmann::json* value = Find(args, key);
  if (value == nullptr || !value->is_number()) return fallback;
  const double number = value->get<double>();
  // The range is tested before the cast, which is undefined for values outside int; the first
  // comparison catches NaN. Fractions are cut towards zero: 3.9 gives 3, and 3000000000 gives the
  // fallback.
  if (number != number || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
    return fallback;
  }
  return static_cast<int>(number);
}

QStringList WindowArgs::Texts(const nlohmann::json& args, const char* key) {
  QStringList texts;
  const nlohmann::json* value = Find(args, key);
  if (value == nullptr || !value->is_array()) return texts;
  for (const nlohmann::json& item : *value) {
    if (item.is_string()) texts.append(QString::fromStdString(item.get<std::string>()));
  }
  return texts;
}

}  // namespace com::quandrel::veltor::manager
