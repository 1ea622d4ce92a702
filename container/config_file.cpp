/*
 * Parses JSON without exceptions and under a nesting limit, so that bad syntax and excess depth
 * reach the config reader alike, as a value that is not an object.
 */
#include "config_file.h"

#include <fstream>
#include <iterator>

namespace com::quandrel::veltor::container {

nlohmann::json ParseJsonText(const std::string& text) {
  bool too_deep = false;
  auto limit = [&too_deep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
    // The outermost value has depth 0, so 512 passes and 513 sets the flag. Returning false merely
    // drops elements; without the flag a truncated value could look valid.
    if (depth > kMaxJsonDepth) too_deep = true;
    return !too_deep;
  };
  nlohmann::json value = nlohmann::json::parse(text, limit, false);
  if (too_deep) return nlohmann::json(nlohmann::json::value_t::discarded);
  return value;
}

nlohmann::json ReadConfigObject(const std::string& path, std::string* warning) {
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) return nlohmann::json::object();
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  nlohmann::json value = ParseJsonText(text);
  if (value.is_object()) return value;
  if (warning) *warning = "Warning: " + path + " does not hold a JSON object; starting with no parameters from it";
  return nlohmann::json::object();
}

}  // namespace com::quandrel::veltor::container
