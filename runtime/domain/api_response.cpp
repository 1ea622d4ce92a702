/*
 * Builds the value for a callback, with an empty object standing in for nothing.
 */
#include "domain/api_response.h"

namespace com::quandrel::veltor::util {

ApiResponse::ApiResponse() : data(nlohmann::json::object()) {}

ApiResponse::ApiResponse(const nlohmann::json& value) : data(nlohmann::json::object()) {
  // Scalars such as false, 0 or an empty text still count as something.
  const bool nothing = value.is_null() || ((value.is_array() || value.is_object()) && value.empty());
  if (!nothing) data = value;
}

}  // namespace com::quandrel::veltor::util
