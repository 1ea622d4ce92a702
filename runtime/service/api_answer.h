#pragma once

#include <memory>

#include "domain/api_callbacks.h"
#include "domain/api_result.h"

namespace com::quandrel::veltor::service {

// Delivers a result through a call's shared callbacks; they answer once, so a later
// delivery, or none at all (null), does nothing.
inline void AnswerOnce(const std::shared_ptr<util::ApiCallbacks>& callbacks, const util::ApiResult& result) {
  if (callbacks) util::ApiCallbacks::Invoke(result, std::move(*callbacks));
}

}  // namespace com::quandrel::veltor::service
