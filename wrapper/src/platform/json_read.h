#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

namespace com::quandrel::veltor::platform {

// Tolerant readers: a value that is missing, or of another type, reads as the default.

inline std::string JsonText(const nlohmann::json& object, const char* key, const std::string& fallback = {}) {
  if (!object.is_object()) return fallback;
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : fallback;
}

// A number as 64 bits; a floating value truncates toward zero and one beyond the 64-bit range
// takes the nearest end of it (converting it as it is would be undefined).
inline std::int64_t JsonInt(const nlohmann::json& object, const char* key, std::int64_t fallback = 0) {
  if (!object.is_object()) return fallback;
  auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return fallback;
  if (!found->is_number_float()) return found->get<std::int64_t>();
  const double value = found->get<double>();
  if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

inline bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace com::quandrel::veltor::platform
