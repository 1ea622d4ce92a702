#pragma once

#include <QScreen>

#include "apis/api_module.h"
#include "apis/window_metrics_source.h"

namespace com::quandrel::veltor::service {

// Questions about the desktop, the operating system, the applet window and the applet
// itself. Every call reads its sources afresh; device values nobody records are empty texts.
class SystemInfoModule : public ApiModule {
 public:
  using ApiModule::ApiModule;
  QStringList GetApis() const override;
  void Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) override;

  // The result objects, built from the window's metrics.
  static nlohmann::json SystemInfo(const WindowMetrics& window);
  static nlohmann::json WindowInfo(const WindowMetrics& window);
  static nlohmann::json DeviceInfo();
  static nlohmann::json AccountInfo();
  static nlohmann::json SystemSetting(const WindowMetrics& window);
  static nlohmann::json SuperviseInfo();

  // The title-bar height setting: its leading decimal number, 44 below 1 or without one.
  static int TitleBarHeight();

 private:
  static WindowMetrics CurrentWindow();
};

}  // namespace com::quandrel::veltor::service
