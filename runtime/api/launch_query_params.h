#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace com::quandrel::veltor::service {
class VelTorBootConfig;
}

namespace com::quandrel::veltor::api {

// Adopts the applet a QR code names into the configuration: app id, identify, and the
// settings "page_path", "start_params", "qr_type" (and an emptied "qr_code" for a released
// code). Does nothing unless the configuration has no app id yet, the given one is not empty
// and a QR code is configured.
void LaunchQueryParams(service::VelTorBootConfig& config, const QString& app_id, const QString& page_path,
                       const QString& start_params, const QString& type);

// The data of the link message "init", from the live configuration at the time of the call.
nlohmann::json MakeIpcInitData();

}  // namespace com::quandrel::veltor::api
