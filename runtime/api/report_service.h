#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>

#include "domain/base_library.h"

namespace com::quandrel::veltor::api {
class VeltorOpenApi;
}

namespace com::quandrel::veltor::service {

// What a usage event needs of a browser view: its page path, its view id and when it was
// created (milliseconds since the epoch). The web view hands it over.
struct ReportedView {
  QString page_path;
  int64_t view_id = 0;
  int64_t create_time = 0;
};

// Records usage events of the running applet in the table "reports" and uploads them in
// batches when a threshold or the interval is reached. The platform server decides what is
// reported and when (the report configuration, cached for a day). Main thread only.
class ReportService : public QObject {
  Q_OBJECT

 public:
  using Json = nlohmann::json;

  static ReportService& GetInstance();

  void SetUp(api::VeltorOpenApi* open_api, const QString& report_key);
  void InitConfig();
  void UpdateConfigByJson(const Json& config, bool start);
  void Stop();

  void ReportAppletStart(const domain::BaseLibrary& base_library, int64_t load_time, const QString& path);
  void ReportAppletClose(const domain::BaseLibrary& base_library, int64_t open_time, const QString& path);
  void ReportAppletLaunch(const domain::BaseLibrary& base_library);
  void ReportAppletShow(const domain::BaseLibrary& base_library);
  void ReportAppletHide(const domain::BaseLibrary& base_library, const ReportedView* view, int64_t start_time);
  void ReportPageShow(const domain::BaseLibrary& base_library, const ReportedView& view);
  void ReportPageHide(const domain::BaseLibrary& base_library, const ReportedView& view);
  void ReportPageLoad(const domain::BaseLibrary& base_library, const ReportedView& view);

  void AddEvent(const Json& event);
  void TryReport();
  void Report();
  Json BuildCommonInfo() const;
  Json BuildEventBase(const domain::BaseLibrary& base_library) const;

  // Test seams: the clock (milliseconds since the epoch) and the delay of the armed timer.
  void SetClock(std::function<int64_t()> now_ms) { now_ms_ = std::move(now_ms); }
  int NextTimerDelayMs() const { return timer_.isActive() ? timer_.interval() : -1; }
  bool TimerStarted() const { return timer_started_; }
  bool UploadPending() const { return uploading_; }
  // Forgets the configuration and the server client (tests start each case afresh).
  void Reset();

  // Rows kept at most while uploads fail; older ones go first.
  static constexpr int kMaxStoredRows = 1000;

 public slots:
  void OnReportTimer();

 private:
  ReportService();
  int64_t Now() const { return now_ms_(); }
  void ArmTimer(int64_t delay_ms);
  void AddTyped(const domain::BaseLibrary& base_library, const char* type, const char* name, Json payload);

  bool timer_started_ = false;
  int32_t count_threshold_ = 10;
  int32_t interval_ = 43200;
  int32_t size_threshold_ = 102400;
  bool reportable_ = true;
  QStringList report_types_;
  api::VeltorOpenApi* open_api_ = nullptr;
  QString report_key_;
  bool stopped_ = false;
  bool uploading_ = false;
  std::function<int64_t()> now_ms_;
  QTimer timer_;
};

}  // namespace com::quandrel::veltor::service
