#pragma once

#include "app/veltor_service.h"

namespace com::quandrel::veltor::util {

// The runtime context and its two configurations, which window, page and widget code reads
// in many places: one short name each instead of a copy per file.
inline service::VelTorService& RuntimeContext() { return service::VelTorService::GetInstance(); }
inline const domain::AppConfig& AppletConfig() { return RuntimeContext().app_config_; }
inline const service::VelTorBootConfig& BootConfig() { return RuntimeContext().GetConfig(); }

}  // namespace com::quandrel::veltor::util
