#pragma once

#include <nlohmann/json.hpp>

namespace com::quandrel::veltor::util {

// A module's answer to one script call: a status and its JSON data. The module puts only
// the reason into "errMsg"; the API name and the outcome word are added by the command chain.
class ApiResult {
 public:
  static constexpr int kSuccess = 0;
  static constexpr int kFail = 1;
  static constexpr int kCancel = 2;

  ApiResult() = default;

  static ApiResult Success(const nlohmann::json& data);
  static ApiResult Fail(const nlohmann::json& data);

  // Synchronous road: replaces *out with a copy of data; a null pointer does nothing.
  void CopyData(nlohmann::json* out) const;

  int status = kSuccess;
  nlohmann::json data;
};

}  // namespace com::quandrel::veltor::util
