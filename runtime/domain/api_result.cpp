/*
 * Builds results with a fixed status and hands out copies of their data, so a result stays usable
 * after CopyData.
 */
#include "domain/api_result.h"

namespace com::quandrel::veltor::util {

ApiResult ApiResult::Success(const nlohmann::json& data) {
  ApiResult result;
  result.status = kSuccess;
  result.data = data;
  return result;
}

ApiResult ApiResult::Fail(const nlohmann::json& data) {
  ApiResult result;
  result.status = kFail;
  result.data = data;
  return result;
}

void ApiResult::CopyData(nlohmann::json* out) const {
  if (out != nullptr) *out = data;
}

}  // namespace com::quandrel::veltor::util
