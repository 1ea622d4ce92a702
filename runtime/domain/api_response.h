#pragma once

#include <nlohmann/json.hpp>

namespace com::quandrel::veltor::util {

// The value a callback receives: data is never null (an empty object when there is nothing
// to hand over) and code is numbered like ApiResult::status.
class ApiResponse {
 public:
  ApiResponse();
  // Null, an empty array and an empty object become an empty object; anything else is copied.
  explicit ApiResponse(const nlohmann::json& value);

  void SetCode(int code) { this->code = code; }

  nlohmann::json data;
  int code = 0;
};

}  // namespace com::quandrel::veltor::util
