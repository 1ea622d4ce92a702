/*
 * Moves a set of callbacks from owner to owner and delivers a result through at most one of them.
 * Moving leaves the source empty, and Invoke relies on that to take the set out of the caller's
 * hands before it calls anything.
 */
#include "domain/api_callbacks.h"

#include <utility>

namespace com::quandrel::veltor::util {

ApiCallbacks::ApiCallbacks(ResponseCallback success, ResponseCallback fail, CompleteCallback complete)
    : success(std::move(success)), fail(std::move(fail)), complete(std::move(complete)) {}

ApiCallbacks::ApiCallbacks(ApiCallbacks&& other) noexcept
    : success(std::move(other.success)), fail(std::move(other.fail)), complete(std::move(other.complete)) {
  // A moved-from std::function is valid but its content is unspecified, so the source is emptied
  // explicitly.
  other.success = nullptr;
  other.fail = nullptr;
  other.complete = nullptr;
}

ApiCallbacks& ApiCallbacks::operator=(ApiCallbacks&& other) noexcept {
  if (this != &other) {
    // The swaps put the old callbacks into taken, which destroys them at the end of this block,
    // once the new ones are in place.
    ApiCallbacks taken(std::move(other));
    std::swap(success, taken.success);
    std::swap(fail, taken.fail);
    std::swap(complete, taken.complete);
  }
  return *this;
}

ApiCallbacks::~ApiCallbacks() = default;

void ApiCallbacks::Invoke(const ApiResult& result, ApiCallbacks&& callbacks) {
  // Own the set for the duration of the call so the caller's set cannot deliver twice.
  ApiCallbacks own(std::move(callbacks));
  switch (result.status) {
    case ApiResult::kSuccess:
    case ApiResult::kFail: {
      ResponseCallback& target = result.status == ApiResult::kSuccess ? own.success : own.fail;
      if (!target) return;
      ApiResponse response(result.data);
      response.SetCode(result.status);
      target(std::move(response));
      return;
    }
    case ApiResult::kCancel:
      if (own.complete) own.complete();
      return;
    default:
      return;
  }
}

}  // namespace com::quandrel::veltor::util
