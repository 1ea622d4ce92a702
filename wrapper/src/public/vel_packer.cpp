/*
 * Gathers text pairs in a map and serialises them afresh for each size query or dump, so finish
 * adding before sizing the buffer.
 */
#include "vel_packer.h"

#include <cstring>

#include <nlohmann/json.hpp>

#include "ipc_frame.h"

namespace com::quandrel::veltor::wrapper::api {

void VelPacker::Add(const char* key, const char* value) {
  if (key == nullptr || value == nullptr) return;
  // emplace keeps the first value: adding a=1, then a=2, yields {"a":"1"}.
  pairs_.emplace(key, value);
}

void VelPacker::Release() { delete this; }

std::string VelPacker::Text() const {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, value] : pairs_) object[key] = value;
  return platform::DumpCompact(object);
}

int VelPacker::GetBufferSize() { return static_cast<int>(Text().size()); }

int VelPacker::Dump(char* buffer, int* length) {
  const std::string text = Text();
  // That 9-byte text fits a *length of 9; at 8, buffer and *length stay untouched.
  if (buffer != nullptr && length != nullptr && *length >= 0 && text.size() <= static_cast<std::size_t>(*length)) {
    std::memcpy(buffer, text.data(), text.size());
    *length = static_cast<int>(text.size());
  }
  return 1;
}

}  // namespace com::quandrel::veltor::wrapper::api
