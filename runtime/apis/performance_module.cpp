/*
 * Feeds each entry of the "performances" array to the recorder and copies one result into the
 * synchronous slot.
 */
#include "apis/performance_module.h"

#include "app/performance_recorder.h"
#include "domain/json_util.h"

namespace com::quandrel::veltor::service {

namespace JsonUtil = util::JsonUtil;

QStringList PerformanceModule::GetApis() const { return {QStringLiteral("addPerformance")}; }

void PerformanceModule::Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) {
  if (request.C != QLatin1String("addPerformance")) return;
  const nlohmann::json performances = JsonUtil::GetValue(Params(request), "performances");
  util::ApiResult result;
  // Anything but an array records nothing, and the default result is copied out.
  if (performances.is_array()) {
    for (const nlohmann::json& entry : performances) {
      // Each turn overwrites the result, so with three entries the caller sees the third one's
      // outcome. Missing times and durations are recorded as 0.
      result = util::PerformanceRecorder::GetInstance().Add(
          JsonUtil::GetQString(entry, "entryType"), JsonUtil::GetQString(entry, "name"),
          JsonUtil::GetInt64(entry, "startTime", 0), JsonUtil::GetInt64(entry, "endTime", 0),
          JsonUtil::GetInt(entry, "duration", 0));
    }
  }
  result.CopyData(sync_result);
}

}  // namespace com::quandrel::veltor::service
