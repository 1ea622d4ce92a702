#pragma once

#include <nlohmann/json.hpp>

#include "veltor_api.h"

namespace com::quandrel::veltor::wrapper {

// A parameter handle is a JSON value on the heap that the host owns.
inline nlohmann::json* AsJson(VelTorParams handle) { return static_cast<nlohmann::json*>(handle); }

// The handle's value, or an empty object for a null handle.
inline nlohmann::json ObjectOrEmpty(VelTorParams handle) {
  const nlohmann::json* value = AsJson(handle);
  return value != nullptr && value->is_object() ? *value : nlohmann::json::object();
}

}  // namespace com::quandrel::veltor::wrapper
