/*
 * Turns a "recorderManager" call into one recorder operation, chosen by the "method" argument and
 * run on the main thread. Invoke returns without an answer, whatever the operation does.
 */
#include "apis/record_module.h"

#include "app/invoke_on_main_thread.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "service/record_service.h"

namespace com::quandrel::veltor::service {

QStringList RecordModule::GetApis() const { return {QStringLiteral("recorderManager")}; }

QHash<QString, QString> RecordModule::GetScopes() const {
  return {{QStringLiteral("recorderManager"), QStringLiteral("scope.record")}};
}

void RecordModule::Invoke(domain::VelTorBridgeModel& request, nlohmann::json* /*sync_result*/) {
  const nlohmann::json params = Params(request);
  VT_LOG(Info).noquote() << "RecordModule invoke event:" << request.C << ",params:" << util::JsonUtil::Dump(params);
  if (request.C != QLatin1String("recorderManager")) return;
  // Both values are moved into the task as its own copies, because the request and the local
  // arguments may be gone when it runs.
  util::InvokeOnMainThread([method = util::JsonUtil::GetQString(params, "method"),
                            data = util::JsonUtil::GetValue(params, "data")] {
    RecordService& recorder = RecordService::GetInstance();
    // Names are compared exactly, and a method that is none of the four does nothing.
    if (method == QLatin1String("start")) {
      recorder.Start(data);
    } else if (method == QLatin1String("stop")) {
      recorder.Stop(data);
    } else if (method == QLatin1String("pause")) {
      recorder.Pause(data);
    } else if (method == QLatin1String("resume")) {
      recorder.Resume(data);
    }
  });
}

}  // namespace com::quandrel::veltor::service
