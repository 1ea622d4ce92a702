/*
 * Turns the stages of an applet's run into usage reports. OnStart must come first, as it sets up
 * the shared ReportService that the later stages use. OnRunning measures the boot time, reports
 * start and show, and sends the device report when one is due; OnFinished stops uploading and then
 * records hide and close. ReportedPage picks the view whose path and id stand for the applet.
 */
#include "manager/app_report_handler.h"

#include <QDateTime>
#include <QStringList>

#include "api/report_service.h"
#include "api/veltor_open_api.h"
#include "app/veltor_service.h"
#include "domain/log_category.h"
#include "manager/app_page_manager.h"
#include "manager/app_service_page.h"
#include "storage/reports_repository.h"
#include "webview/veltor_web_view.h"

namespace com::quandrel::veltor::manager {

using service::ReportService;
using service::VelTorService;

namespace {

bool IsWebPageApplet() {
  const VelTorService& context = VelTorService::GetInstance();
  return context.has_applet_ && context.applet_.IsWebPage();
}

}  // namespace

// Fills view only when it returns true; without a page the caller's struct keeps its initial
// values.
bool AppReportHandler::ReportedPage(const StartContext& context, service::ReportedView* view) {
  webview::VelTorWebView* page = nullptr;
  if (IsWebPageApplet()) {
    if (context.service_page) page = context.service_page->service_view();
  } else if (context.page_manager) {
    page = context.page_manager->GetTopPage();
  }
  if (page == nullptr) return false;
  view->page_path = page->page_model_->path;
  view->view_id = page->page_model_->id;
  view->create_time = page->create_time_;
  return true;
}

bool AppReportHandler::DeviceReportDue(const QStringList& sdk_key_parts, int64_t last_report_ms, int64_t now_ms) {
  // The size test comes first because it guards the access to the third part.
  if (sdk_key_parts.size() <= 2 || sdk_key_parts[2] != QLatin1String("2")) return false;
  // A stored time of 0 means no report yet. The interval is 604,800,000 ms, and exactly that long
  // after the last report it is still not due; one millisecond later it is.
  return last_report_ms == 0 || now_ms > last_report_ms + kDeviceReportIntervalMs;
}

void AppReportHandler::OnStart(const StartContext& context) {
  ReportService::GetInstance().SetUp(context.open_api, VelTorService::GetInstance().GetConfig().domain_md5_);
}

void AppReportHandler::OnFileReady(const StartContext& /*context*/) {
  ReportService::GetInstance().ReportAppletLaunch(VelTorService::GetInstance().framework_);
}

void AppReportHandler::OnRunning(const StartContext& context) {
  VelTorService& service = VelTorService::GetInstance();
  // Only the first call sets the time, so a repeated OnRunning reports the same boot time and not
  // the time since the start.
  if (running_ms_ == 0) running_ms_ = QDateTime::currentMSecsSinceEpoch();
  const int64_t boot_time = running_ms_ - start_ms_;
  VT_LOG(Info) << "applet boot_time total: " << boot_time << "ms applet version: " << service.applet_.version
               << " base_library: " << service.framework_.version;
  ReportService& reports = ReportService::GetInstance();
  reports.InitConfig();
  service::ReportedView view;
  ReportedPage(context, &view);
  // A web-page applet reports the path of its entry view; other applets report the path that the
  // app config resolves for an empty request.
  const QString path = IsWebPageApplet() ? view.page_path
                                         : domain::AppConfig::ResolvePagePath(service.app_config_, QString());
  reports.ReportAppletStart(service.framework_, boot_time, path);
  reports.ReportAppletShow(service.framework_);

  const int64_t now = QDateTime::currentMSecsSinceEpoch();
  if (DeviceReportDue(service.GetConfig().sdk_key_parts_, service::ReportsRepository::GetLastPublicReportTime(), now)) {
    if (context.open_api) context.open_api->PublicReport();
    service::ReportsRepository::SetLastPublicReportTime();
  }
}

void AppReportHandler::OnFinished(const StartContext& context) {
  VelTorService& service = VelTorService::GetInstance();
  service::ReportedView view;
  const bool has_page = ReportedPage(context, &view);
  ReportService& reports = ReportService::GetInstance();
  // From here on events stay in the table; this process uploads nothing more.
  reports.Stop();
  // Without a page the hide report gets a null view, while the close report below still goes out
  // with the initial path of the struct.
  reports.ReportAppletHide(service.framework_, has_page ? &view : nullptr, start_ms_);
  reports.ReportAppletClose(service.framework_, start_ms_, view.page_path);
}

}  // namespace com::quandrel::veltor::manager
