/*
 * Builds applet and page events, stores them as rows and uploads them in batches when elapsed
 * time, stored size or row count calls for it. The event methods go through AddTyped to AddEvent,
 * which stores the row and calls TryReport; the timer calls TryReport as well. Events are stored
 * even before a configuration is in force, but TryReport uploads nothing until UpdateConfigByJson
 * has run with start set. Reset drops the client and the report key, so SetUp has to come after
 * it.
 */
#include "api/report_service.h"

#include <QDateTime>
#include <QSysInfo>

#include <cstdlib>
#include <ctime>

#include "api/veltor_open_api.h"
#include "app/device_info.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "storage/package_store.h"
#include "storage/reports_repository.h"

namespace com::quandrel::veltor::service {

namespace JsonUtil = util::JsonUtil;

namespace {

constexpr int64_t kConfigLifetimeMs = 86400000;  // one day
constexpr int64_t kMaxTimerSeconds = 2147483;    // the largest delay a Qt timer takes, in seconds

// A number of the configuration as a 32-bit integer (floating values truncated, booleans 0
// or 1); a member of another type, or none, leaves the field as it was.
void ReadConfigInt(const nlohmann::json& config, const char* key, int32_t* field) {
  const auto it = config.find(key);
  if (it == config.end()) return;
  if (it->is_boolean()) {
    *field = it->get<bool>() ? 1 : 0;
  } else if (it->is_number()) {
    *field = JsonUtil::GetInt(config, key, *field);
  }
}

}  // namespace

ReportService& ReportService::GetInstance() {
  static ReportService instance;
  return instance;
}

ReportService::ReportService() : now_ms_([] { return QDateTime::currentMSecsSinceEpoch(); }) {
  // The timer fires once per start, so OnReportTimer has to arm it again to keep the checks going.
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &ReportService::OnReportTimer);
}

// Returns the fields to their defaults but leaves stored rows alone. The interval is in seconds
// (43200 is 12 hours) and the size threshold in characters (102400 is 100 units of 1024).
void ReportService::Reset() {
  timer_.stop();
  timer_started_ = false;
  count_threshold_ = 10;
  interval_ = 43200;
  size_threshold_ = 102400;
  reportable_ = true;
  report_types_.clear();
  open_api_ = nullptr;
  report_key_.clear();
  stopped_ = false;
  uploading_ = false;
}

// The key selects the rows that later calls add, trim, count and upload.
void ReportService::SetUp(api::VeltorOpenApi* open_api, const QString& report_key) {
  open_api_ = open_api;
  report_key_ = report_key;
}

// Only makes TryReport return early: events are still stored and the timer keeps re-arming itself
// until Reset.
void ReportService::Stop() { stopped_ = true; }

// ---- events

ReportService::Json ReportService::BuildEventBase(const domain::BaseLibrary& base_library) const {
  const auto& context = VelTorService::GetInstance();
  const auto config = context.GetConfig();
  domain::Applet applet = context.applet_;
  // With no applet loaded, the configured app id still ties the event to its applet.
  if (!context.has_applet_) applet.appId = config.app_id_;
  const QString user = config.current_user_id_;
  return Json{{"applet_id", applet.appId.toStdString()},
              {"applet_sequence", applet.sequence},
              {"applet_ver", applet.version.toStdString()},
              {"basic_pack_version", base_library.version.toStdString()},
              {"from", 0},
              {"is_gray", applet.inGrayRelease},
              {"organ_id", applet.groupId.toStdString()},
              {"timestamp", Now()},
              {"user_id", user.isEmpty() ? std::string() : api::VeltorOpenApi::EncryptText(user).toStdString()}};
}

// The payload is taken by value, so "net_name" can be added to it and the result moved into the
// event without touching the caller's object.
void ReportService::AddTyped(const domain::BaseLibrary& base_library, const char* type, const char* name,
                             Json payload) {
  Json event = BuildEventBase(base_library);
  event["event_type"] = type;
  event["event_name"] = name;
  payload["net_name"] = "wifi";
  event["payload"] = std::move(payload);
  AddEvent(event);
}

void ReportService::ReportAppletStart(const domain::BaseLibrary& base_library, int64_t load_time,
                                      const QString& path) {
  AddTyped(base_library, "applet_start", "小程序启动",
           {{"event_desc", ""}, {"load_time", load_time}, {"open_type", "cold_start"}, {"path", path.toStdString()}});
}

void ReportService::ReportAppletClose(const domain::BaseLibrary& base_library, int64_t open_time,
                                      const QString& path) {
  VT_LOG(Debug).noquote() << "report applet_close";
  AddTyped(base_library, "applet_close", "小程序关闭",
           {{"close_time", Now()}, {"open_time", open_time}, {"path", path.toStdString()}});
}

void ReportService::ReportAppletLaunch(const domain::BaseLibrary& base_library) {
  AddTyped(base_library, "applet_launch", "小程序启动调用", Json::object());
}

void ReportService::ReportAppletShow(const domain::BaseLibrary& base_library) {
  AddTyped(base_library, "applet_show", "小程序显示", Json::object());
}

// The view may be null, which gives an empty path. Times are in milliseconds: a start_time of 5000
// reported at 8000 gives a duration of 3000.
void ReportService::ReportAppletHide(const domain::BaseLibrary& base_library, const ReportedView* view,
                                     int64_t start_time) {
  AddTyped(base_library, "applet_hide", "小程序切入后台",
           {{"duration", Now() - start_time}, {"path", view ? view->page_path.toStdString() : std::string()}});
}

void ReportService::ReportPageShow(const domain::BaseLibrary& base_library, const ReportedView& view) {
  AddTyped(base_library, "page_show", "页面显示", {{"page_id", view.view_id}, {"path", view.page_path.toStdString()}});
}

// The duration runs from the view's create_time, the same starting point that the page_load event
// uses.
void ReportService::ReportPageHide(const domain::BaseLibrary& base_library, const ReportedView& view) {
  AddTyped(base_library, "page_hide", "页面隐藏",
           {{"duration", Now() - view.create_time}, {"page_id", view.view_id}, {"path", view.page_path.toStdString()}});
}

void ReportService::ReportPageLoad(const domain::BaseLibrary& base_library, const ReportedView& view) {
  AddTyped(base_library, "page_load", "页面加载完毕",
           {{"load_time", Now() - view.create_time}, {"page_id", view.view_id}, {"path", view.page_path.toStdString()}});
}

void ReportService::AddEvent(const Json& event) {
  const QString type = JsonUtil::GetQString(event, "event_type");
  VT_LOG(Debug).noquote() << "report " << type;
  // Before the timer has started, the wanted types may not be known yet, so events of every type
  // are stored; Report filters them by type when it builds the batch.
  if (timer_started_ && (!reportable_ || !report_types_.contains(type))) return;
  if (!event.is_object() || !event.contains("event_type") || event["event_type"].is_null()) {
    VT_LOG(Critical).noquote() << "event_type is null";
    return;
  }
  ReportsRepository::Add(report_key_, event, Now());
  // Rows wait for an upload that works; the table keeps only the newest ones meanwhile.
  ReportsRepository::Trim(report_key_, kMaxStoredRows);
  TryReport();
}

// ---- uploads

void ReportService::TryReport() {
  if (stopped_ || !timer_started_ || !reportable_) return;
  // The time test comes first and can upload by itself; size and count are read only when it did
  // not.
  const int64_t last = ReportsRepository::GetLastReportTime();
  const int64_t now = Now();
  if (last <= 0) {
    // With no earlier upload on record, the interval starts counting now. The size and count tests
    // below still apply to this call.
    ReportsRepository::SetLastReportTime(now);
  } else if ((now - last) / 1000 > interval_) {
    // Whole seconds are compared and must exceed the interval: with 43200, an elapsed 43200999 ms
    // still counts as 43200 and waits, while 43201000 ms uploads.
    Report();
    return;
  }
  // The repository counts the stored text in units of 1024 characters; the threshold is in characters.
  const int64_t size = int64_t{ReportsRepository::TotalSize(report_key_)} * 1024;
  const int32_t count = ReportsRepository::Count(report_key_);
  // Either limit is enough. With the defaults, a TotalSize of 100 gives 102400 and uploads, 99
  // gives 101376 and does not, and ten rows upload whatever their size.
  if (size >= size_threshold_ || count >= count_threshold_) {
    Report();
    return;
  }
  VT_LOG(Info).noquote() << QStringLiteral(
                                "report skip size, count, size_threshold, count_threshold, time elapsed, time "
                                "interval : %1, %2, %3, %4, %5, %6")
                                .arg(size)
                                .arg(count)
                                .arg(size_threshold_)
                                .arg(count_threshold_)
                                .arg((now - last) / 1000)
                                .arg(interval_);
}

void ReportService::Report() {
  // One batch is under way at a time; a second one would peek at the same rows, which stay stored
  // until the first succeeds, and send them twice.
  if (!reportable_ || !open_api_ || uploading_) return;
  Json envelope = BuildCommonInfo();
  const auto rows = ReportsRepository::Peek(report_key_);
  // Returning here leaves both uploading_ and the last report time untouched, so an empty table
  // does not count as an upload.
  if (rows.empty()) return;
  std::vector<int64_t> ids;
  Json events = Json::array();
  for (const auto& row : rows) {
    // The id is kept even when the row's type is filtered out below, so a successful upload also
    // removes unwanted rows instead of leaving them to fill later batches.
    ids.push_back(row.id);
    if (report_types_.contains(JsonUtil::GetQString(row.report, "event_type"))) events.push_back(row.report);
  }
  VT_LOG(Info).noquote() << "report events count: " << events.size();
  envelope["events"] = std::move(events);
  // The rows leave the table only once the server took them; a failed batch goes out again.
  uploading_ = true;
  // The callback holds its own copy of the key, so the rows are removed under the key they were
  // read with even if SetUp has changed the member since.
  const QString key = report_key_;
  open_api_->ReportApm(envelope, [this, key, ids](bool sent) {
    // Cleared on failure too; otherwise one failed upload would block later ones until Reset.
    uploading_ = false;
    if (sent) ReportsRepository::Remove(key, ids);
  });
  // Set whatever the outcome, so after a failure the interval starts afresh, though size or count
  // can still bring an earlier retry.
  ReportsRepository::SetLastReportTime(Now());
}

ReportService::Json ReportService::BuildCommonInfo() const {
  const auto config = VelTorService::GetInstance().GetConfig();
  // The size is written height first: a screen 1440 wide and 900 high becomes "900*1440".
  const QSize screen = api::VeltorOpenApi::PrimaryScreenSize();
  return Json{{"app_info",
               {{"app_id", "desktop"},
                {"app_version", "0"},
                {"finger", config.finger_.toStdString()},
                {"name", "macos"},
                {"sdk_key", config.sdk_key_.toStdString()},
                {"sdk_version", api::VeltorOpenApi::kSdkVersion}}},
              {"device_info",
               {{"brand", util::DeviceInfo::GetValue("vendor").toStdString()},
                {"device_id", api::VeltorOpenApi::MachineId().toStdString()},
                {"model", QSysInfo::currentCpuArchitecture().toStdString()},
                {"os", QSysInfo::productType().toStdString()},
                {"os_version", QSysInfo::productVersion().toStdString()},
                {"screen_size", QStringLiteral("%1*%2").arg(screen.height()).arg(screen.width()).toStdString()}}},
              {"extend_info", Json::object()},
              {"report_time", Now()}};
}

// ---- configuration

void ReportService::InitConfig() {
  // A stored configuration less than a day old is applied and starts the timer without asking the
  // server. One that is older or has no "sync_time" leads to a request, provided a client is set.
  const Json config = ReportsRepository::GetReportConfig();
  if (config.is_object() && !config.empty() && config.contains("sync_time") &&
      Now() - JsonUtil::GetInt64(config, "sync_time", 0) < kConfigLifetimeMs) {
    UpdateConfigByJson(config, true);
    return;
  }
  if (open_api_) open_api_->GetReportConfig();
}

// Both modes apply the fields. With start false the configuration is then stored and the timer
// left alone; with start true the timer is armed and nothing is stored. An empty or non-object
// value changes nothing.
void ReportService::UpdateConfigByJson(const Json& config, bool start) {
  if (PackageStore::IsEmptyJson(config) || !config.is_object()) return;
  VT_LOG(Info).noquote() << "UpdateConfigByJson config: " << JsonUtil::Dump(config);
  // Members of another type than expected leave their fields as they were.
  ReadConfigInt(config, "reportMsgSizeThreshold", &size_threshold_);
  if (config.contains("reportMsgTypes") && config["reportMsgTypes"].is_array()) {
    // The new list replaces the old one rather than adding to it; without an array member the old
    // list stays.
    report_types_.clear();
    for (const auto& type : config["reportMsgTypes"]) report_types_.append(JsonUtil::ToQString(type));
  }
  ReadConfigInt(config, "reportInterval", &interval_);
  ReadConfigInt(config, "reportCountThreshold", &count_threshold_);
  // Unlike the numbers above, a missing "reportable" does not keep the old value: it turns
  // reporting off.
  reportable_ = JsonUtil::GetBool(config, "reportable", false);
  Json stored = config;
  // A time already present is kept, so storing the same configuration again does not extend the
  // one-day life that InitConfig checks.
  if (!stored.contains("sync_time")) stored["sync_time"] = Now();
  if (!start) {
    ReportsRepository::SetReportConfig(report_key_, stored);
    return;
  }
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  // The first check comes after 1 to 100 seconds: a remainder of 0 gives 1000 ms and 99 gives
  // 100000 ms.
  ArmTimer((std::rand() % 100 + 1) * 1000LL);
  // From here on AddEvent filters by type and TryReport may upload.
  timer_started_ = true;
}

// A delay of 0 becomes 1000 ms, and the upper bound of 2147483000 ms still fits the int that the
// timer takes.
void ReportService::ArmTimer(int64_t delay_ms) {
  // A non-positive or oversized interval must not spin or overflow the timer chain.
  timer_.start(static_cast<int>(qBound<int64_t>(1000, delay_ms, kMaxTimerSeconds * 1000)));
}

void ReportService::OnReportTimer() {
  TryReport();
  // Read after TryReport, because an upload there moves the last report time and with it the next
  // delay.
  const int64_t last = ReportsRepository::GetLastReportTime();
  const int64_t now = Now();
  // TryReport returns before recording a time when reporting is stopped or turned off, so a
  // missing one is filled in here.
  if (last == 0) ReportsRepository::SetLastReportTime(now);
  const int64_t remaining = interval_ - (now - last) / 1000;
  // With an interval of 43200 and a report 3600 seconds ago, the next check is in 39600 seconds;
  // once the interval has passed, a full one is armed.
  ArmTimer((remaining > 0 ? remaining : interval_) * 1000LL);
}

}  // namespace com::quandrel::veltor::service
