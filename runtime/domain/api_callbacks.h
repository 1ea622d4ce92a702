#pragma once

#include <functional>

#include "domain/api_response.h"
#include "domain/api_result.h"

namespace com::quandrel::veltor::util {

// The three callbacks of one script call. A set is delivered once: Invoke takes it over,
// calls the callback that fits the status and releases it.
class ApiCallbacks {
 public:
  using ResponseCallback = std::function<void(ApiResponse)>;
  using CompleteCallback = std::function<void()>;

  ApiCallbacks() = default;
  ApiCallbacks(ResponseCallback success, ResponseCallback fail, CompleteCallback complete);
  ApiCallbacks(ApiCallbacks&& other) noexcept;
  ApiCallbacks& operator=(ApiCallbacks&& other) noexcept;
  ApiCallbacks(const ApiCallbacks&) = delete;
  ApiCallbacks& operator=(const ApiCallbacks&) = delete;
  ~ApiCallbacks();

  // Status 0 calls success, 1 calls fail (both with the result's data as a response stamped
  // with the status), 2 calls complete; any other status, or an unset callback, calls nothing.
  static void Invoke(const ApiResult& result, ApiCallbacks&& callbacks);

  // Members are destroyed in reverse order: complete, fail, success.
  ResponseCallback success;
  ResponseCallback fail;
  CompleteCallback complete;
};

}  // namespace com::quandrel::veltor::util
