#pragma once

#include <cstdint>

#include "manager/app_startup_handler.h"

namespace com::quandrel::veltor::service {
struct ReportedView;
}

namespace com::quandrel::veltor::manager {

// Usage reports of the applet's run (launch, start with its boot time, show, hide, close)
// and, for keys of the device-reporting kind, the device report at most once a week.
class AppReportHandler : public AppStartupHandler {
 public:
  static constexpr int64_t kDeviceReportIntervalMs = 7LL * 24 * 3600 * 1000;

  // start_ms: when the applet manager started (milliseconds since the epoch).
  explicit AppReportHandler(int64_t start_ms) : start_ms_(start_ms) {}

  void OnStart(const StartContext& context) override;
  void OnInit(const StartContext& /*context*/) override {}
  void OnFinished(const StartContext& context) override;
  void OnRunning(const StartContext& context) override;
  void OnFileReady(const StartContext& context) override;

  // Whether a device report is due: a key whose third part is "2", and no report yet or
  // the last one more than a week before now.
  static bool DeviceReportDue(const QStringList& sdk_key_parts, int64_t last_report_ms, int64_t now_ms);

 private:
  // The view that stands for the applet in reports: a web-page applet's entry view, else
  // the top page; false when there is none.
  static bool ReportedPage(const StartContext& context, service::ReportedView* view);

  int64_t start_ms_;
  int64_t running_ms_ = 0;
};

}  // namespace com::quandrel::veltor::manager
