#include "apis/custom_api_module.h"

#include "apis/custom_api_service.h"
#include "app/message_posting.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"

namespace com::quandrel::veltor::service {

namespace JsonUtil = util::JsonUtil;

QStringList CustomApiModule::GetApis() const { return {}; }

QString CustomApiModule::ForwardCommand() const { return QStringLiteral("__process_invoke_customapi__"); }

bool CustomApiModule::WaitsForSync() const { return true; }

void CustomApiModule::Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) {
  const domain::Applet& applet = VelTorService::GetInstance().applet_;
  // With the platform's list of the applet's APIs at hand, only the listed ones go out.
  if (applet.hasApiInfo && !applet.HasApi(request.C)) {
    return Fail(request, QStringLiteral("该 Api 未在平台备案"));
  }
  CustomApiService& service = CustomApiService::GetInstance();
  const int64_t id = service.AddCallback(request.callbacks);
  request.extraCommand = ForwardCommand();
  request.customApiCallbackId = id;
  // Waiting only makes sense where a synchronous answer is read: on the asynchronous road a
  // page could otherwise stack nested waits without limit.
  const bool wait = sync_result != nullptr && WaitsForSync() &&
                    JsonUtil::GetBool(Params(request), "_sync", false);
  if (wait) service.ExpectSync(id);
  util::PostToServicePage(request);
  if (wait) service.SyncCall(id, request.C).CopyData(sync_result);
}

}  // namespace com::quandrel::veltor::service
