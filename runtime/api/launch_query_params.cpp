/*
 * Fills the boot configuration from a scanned code and builds the link's first message from the
 * live configuration.
 */
#include "api/launch_query_params.h"

#include "app/path_util.h"
#include "app/veltor_service.h"

namespace com::quandrel::veltor::api {

using service::VelTorBootConfig;

void LaunchQueryParams(VelTorBootConfig& config, const QString& app_id, const QString& page_path,
                       const QString& start_params, const QString& type) {
  // The assignment below makes app_id_ non-empty, so a later call stops here and cannot replace
  // the applet already adopted.
  if (!config.app_id_.isEmpty() || app_id.isEmpty() || config.GetQrCode().isEmpty()) return;
  config.app_id_ = app_id;
  if (!page_path.isEmpty()) config.settings_["page_path"] = page_path.toStdString();
  if (!start_params.isEmpty()) config.settings_["start_params"] = start_params.toStdString();
  // This runs after the guard has read the QR code; a code of another type keeps its "qr_code"
  // text.
  if (type == QLatin1String("release")) config.settings_["qr_code"] = "";
  config.settings_["qr_type"] = type.toStdString();
  config.identify_ = VelTorBootConfig::IdentifyOf(app_id);
}

nlohmann::json MakeIpcInitData() {
  const auto& config = service::VelTorService::GetInstance().GetConfig();
  return {{"appid", config.app_id_.toStdString()},
          {"appstore", config.appstore_.toStdString()},
          {"identify", config.identify_.toStdString()},
          {"applet_file_path", util::PathUtil::UserDataDir(QString()).toStdString()}};
}

}  // namespace com::quandrel::veltor::api
