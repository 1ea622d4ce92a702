/*
 * Answers "getSetting" through the callbacks; "authSetting" holds a two-character text, not a
 * nested object, and other names are ignored.
 */
#include "apis/setting_module.h"

namespace com::quandrel::veltor::service {

QStringList SettingModule::GetApis() const { return {QStringLiteral("getSetting")}; }

void SettingModule::Invoke(domain::VelTorBridgeModel& request, nlohmann::json* /*sync_result*/) {
  if (request.C != QLatin1String("getSetting")) return;
  Answer(request, util::ApiResult::Success({{"authSetting", "{}"}}));
}

}  // namespace com::quandrel::veltor::service
