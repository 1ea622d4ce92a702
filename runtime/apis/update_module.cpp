#include "apis/update_module.h"

#include "app/message_posting.h"
#include "domain/json_util.h"

namespace com::quandrel::veltor::service {

QStringList UpdateModule::GetApis() const { return {QStringLiteral("applyUpdate")}; }

void UpdateModule::Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) {
  if (request.C != QLatin1String("applyUpdate")) return;
  request.extraCommand = QStringLiteral("__postmessage_to_appwindow__");
  util::PostToWindow(request);
  // On the asynchronous road the window's own answer is the only one.
  util::JsonUtil::MakeData(QStringLiteral("{}"), QStringLiteral("String")).CopyData(sync_result);
}

}  // namespace com::quandrel::veltor::service
