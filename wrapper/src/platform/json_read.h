#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace com::quandrel::veltor::platform {

// Tolerant readers: a value that is missing, or of another type, reads as the default.

inline std::string JsonText(const nlohmann::json& object, const char* key, const std::string& fallback = {}) {
  if (!object.is_object()) return fallback;
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : fallback;
}

inline std::int64_t JsonInt(const nlohmann::json& object, const char* key, std::int64_t fallback = 0) {
  if (!object.is_object()) return fallback;
  auto found = object.find(key);
  return found != object.end() && found->is_number() ? found->get<std::int64_t>() : fallback;
}

inline bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace com::quandrel::veltor::platform
