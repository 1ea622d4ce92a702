#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace com::quandrel::veltor::container {

// The value of a JSON text, or a discarded value when it is not JSON or nests deeper than
// kMaxJsonDepth. Never throws.
inline constexpr int kMaxJsonDepth = 512;
nlohmann::json ParseJsonText(const std::string& text);

// The start parameters of the custom mode: the object in the file at `path`; {} when the file
// cannot be opened. A file that does not hold a JSON object gives {} and sets *warning.
nlohmann::json ReadConfigObject(const std::string& path, std::string* warning);

}  // namespace com::quandrel::veltor::container
