/*
 * Reads a call's JSON parameters leniently, so that a value of the wrong type turns into a
 * fallback or false and not into an error.
 */
#include "service/file_params.h"

#include "domain/json_util.h"

namespace com::quandrel::veltor::service {

QString FileParams::Text(const nlohmann::json& params, const char* key) { return util::JsonUtil::GetQString(params, key); }

QString FileParams::Text(const nlohmann::json& params, const char* key, const char* fallback) {
  return util::JsonUtil::GetQString(params, key, fallback);
}

int32_t FileParams::Int(const nlohmann::json& params, const char* key, int32_t fallback) {
  return util::JsonUtil::GetInt(params, key, fallback);
}

// The number 0.5 counts as true because the comparison is made on a double, while the texts "1"
// and "TRUE" count as false.
bool FileParams::Recursive(const nlohmann::json& params) {
  const nlohmann::json value = util::JsonUtil::GetValue(params, "recursive");
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  // The type test comes first since get<std::string> throws on any other JSON type.
  return value.is_string() && value.get<std::string>() == "true";
}

QString FileParams::Pair(const QString& first, const QString& second) {
  return first + QStringLiteral(" -> ") + second;
}

}  // namespace com::quandrel::veltor::service
