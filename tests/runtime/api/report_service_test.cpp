// Usage reporting with an injected clock: events kept in the reports table, thresholds and
// the interval, batches sent to the stand-in platform server and kept while uploads fail,
// and the report configuration with its one-day cache.
#include <QSet>

#include "api/report_service.h"
#include "open_api_fixture.h"
#include "storage/reports_repository.h"

namespace com::quandrel::veltor::api::api_test {
namespace {

using service::ReportService;
using service::ReportsRepository;

// In milliseconds, like every reading the tests inject. Starting from a fixed value makes
// durations exact, for instance 3000 for a page opened at kStart - 3000.
constexpr int64_t kStart = 1800000000000;  // the injected clock's first reading
// Rows in the reports table belong to a key. The service and the direct repository calls must use
// the same one, or the tests would not see what the service stores.
const char kKey[] = "report-key";

// Drives the one ReportService with a clock that moves only when a test changes now_, and reads
// the results from the reports table and from the requests the server saw.
class ReportServiceTest : public OpenApiFixture {
 protected:
  // The service is a singleton and the table, the last report time and the stored configuration
  // are kept outside it, so each is put back to its empty state. A last report time of 0 stands
  // for no check so far.
  void SetUp() override {
    OpenApiFixture::SetUp();
    now_ = kStart;
    Service().Reset();
    Service().SetUp(api_.get(), kKey);
    // The clock reads now_ through this, so a later change of now_ takes effect at once.
    Service().SetClock([this] { return now_; });
    ReportsRepository::Remove(kKey, Ids());
    ReportsRepository::SetLastReportTime(0);
    ReportsRepository::SetReportConfig(json::object());
  }
  // The service outlives the fixture but was handed api_'s raw pointer and a clock that captures
  // this, so it is reset before the fixture goes away.
  void TearDown() override {
    OpenApiFixture::TearDown();
    Service().Reset();
  }

  static ReportService& Service() { return ReportService::GetInstance(); }

  // Removal takes row ids, so SetUp uses this list to empty the table of whatever an earlier test
  // left.
  static std::vector<int64_t> Ids() {
    std::vector<int64_t> ids;
    for (const auto& row : ReportsRepository::Peek(kKey)) ids.push_back(row.id);
    return ids;
  }
  static QStringList StoredTypes() {
    QStringList types;
    for (const auto& row : ReportsRepository::Peek(kKey)) types << QString::fromStdString(row.report["event_type"]);
    return types;
  }

  // Applies a configuration as the server's answer would, which starts the upload timer.
  static void Configure(json config) {
    // Lists all eight event types unless the test gives its own list, so that nothing is filtered
    // by accident. Likewise reportable is only filled in when absent, which keeps a test's false.
    if (!config.contains("reportMsgTypes")) {
      config["reportMsgTypes"] = {"applet_start", "applet_close", "applet_launch", "applet_show",
                                  "applet_hide",  "page_show",    "page_hide",     "page_load"};
    }
    if (!config.contains("reportable")) config["reportable"] = true;
    Service().UpdateConfigByJson(config, true);
  }

  // Moves the clock before reporting, so the n-th call after kStart is stamped kStart + n.
  // Expectations such as kStart + 10 below rest on this.
  void AddShow() {
    ++now_;
    Service().ReportAppletShow(domain::BaseLibrary{});
  }

  // Waits until the outstanding upload, if any, has its answer.
  static void AwaitUpload() {
    // Returns at once when nothing is outstanding. Tests that start an upload call it last, so
    // that no answer arrives after the fixture is gone.
    EXPECT_TRUE(QTest::qWaitFor([] { return !Service().UploadPending(); }, kWaitMs));
  }

  json Uploads() { return Requests("apm"); }

  int64_t now_ = kStart;
};

// Ten rows would be enough for an upload with the default threshold, yet without a configuration
// they only pile up, whatever their type. Once the server's configuration arrives, its type list
// is applied to the batch: five of the ten rows are sent, and the other five are dropped from the
// table with them.
TEST_F(ReportServiceTest, UnconfiguredServiceStoresEverythingAndTheFirstBatchSendsOnlyListedTypes) {
  for (int i = 0; i < 5; ++i) {
    AddShow();
    Service().ReportAppletLaunch(domain::BaseLibrary{});
  }
  EXPECT_EQ(ReportsRepository::Count(kKey), 10);
  EXPECT_FALSE(Service().TimerStarted());

  server_->Command({{"cmd", "state"},
                    {"key", "report_config"},
                    {"value", {{"reportMsgTypes", {"applet_show"}}, {"reportable", true}}}});
  Service().InitConfig();
  ASSERT_TRUE(QTest::qWaitFor([] { return Service().TimerStarted(); }, kWaitMs));
  // The first delay is checked only against its range, 1 to 100 seconds. The timer's handler is
  // then called directly instead of waiting for it.
  const int first_delay = Service().NextTimerDelayMs();
  EXPECT_GE(first_delay, 1000);
  EXPECT_LE(first_delay, 100000);
  EXPECT_EQ(Requests("report-config").at(0)["verdict"], "ok");
  EXPECT_TRUE(ReportsRepository::GetReportConfig().empty()) << "a fetched configuration is not stored";

  Service().OnReportTimer();
  AwaitUpload();
  const auto upload = Uploads().at(0);
  EXPECT_EQ(upload["verdict"], "ok");
  const auto& body = upload["json"];
  EXPECT_TRUE(body["timestamp"].is_number_integer());
  EXPECT_EQ(body["exp"]["deviceUuid"], VeltorOpenApi::MachineId().toStdString());
  const auto& events = body["data"]["events"];
  ASSERT_EQ(events.size(), 5u);
  for (const auto& event : events) EXPECT_EQ(event["event_type"], "applet_show");
  EXPECT_EQ(ReportsRepository::Count(kKey), 0) << "sent and filtered rows both leave the table";
  // After an upload the next check comes after the full interval.
  EXPECT_EQ(Service().NextTimerDelayMs(), 43200 * 1000);
}

TEST_F(ReportServiceTest, TenthStoredEventTriggersTheUploadWithTheDefaults) {
  Configure(json::object());
  for (int i = 0; i < 9; ++i) AddShow();
  // The last report time was 0, which would make the interval look long exceeded. Instead of
  // uploading, the first check only records the time, here kStart + 1.
  EXPECT_EQ(ReportsRepository::GetLastReportTime(), kStart + 1) << "the first check starts the interval";
  AddShow();
  // Read before the answer is awaited: the time moves when an upload starts, not when it succeeds.
  EXPECT_EQ(ReportsRepository::GetLastReportTime(), kStart + 10) << "the tenth event uploaded";
  AwaitUpload();
  ASSERT_EQ(Uploads().size(), 1u);
  EXPECT_EQ(Uploads()[0]["json"]["data"]["events"].size(), 10u);
}

TEST_F(ReportServiceTest, ElapsedIntervalUploadsOnlyWhenExceededByAWholeSecond) {
  // The count and size thresholds are raised out of reach, so only the interval can cause an
  // upload.
  Configure({{"reportInterval", 100}, {"reportCountThreshold", 1000}, {"reportMsgSizeThreshold", 1000000}});
  AddShow();
  const int64_t last = ReportsRepository::GetLastReportTime();
  // Elapsed time is cut to whole seconds and must be greater than the interval: 100999 ms count as
  // 100, which is not more than 100, while 101000 ms count as 101. The event is reported directly
  // because AddShow would move the clock by another millisecond.
  now_ = last + 100999;  // 100 whole seconds: not more than the interval
  Service().ReportAppletShow(domain::BaseLibrary{});
  EXPECT_EQ(ReportsRepository::GetLastReportTime(), last);
  now_ = last + 101000;
  Service().ReportAppletShow(domain::BaseLibrary{});
  EXPECT_EQ(ReportsRepository::GetLastReportTime(), now_);
  AwaitUpload();
  EXPECT_EQ(Uploads().size(), 1u);
}

TEST_F(ReportServiceTest, TimerWaitsForTheRestOfTheIntervalAfterASkippedCheck) {
  Configure({{"reportInterval", 100}});
  AddShow();  // the first check sets the last report time
  // 40 of the 100 seconds have passed, so the check is skipped and the timer is set for the
  // remaining 60000 ms.
  now_ += 40000;
  Service().OnReportTimer();
  EXPECT_EQ(Service().NextTimerDelayMs(), 60000);
  // With an interval of 0 the 40 elapsed seconds are enough for an upload, and the rest to wait
  // would be 0; the delay must still be at least one second.
  Configure({{"reportInterval", 0}});
  Service().OnReportTimer();
  EXPECT_GE(Service().NextTimerDelayMs(), 1000) << "the chain never spins without a delay";
  AwaitUpload();
}

// The size threshold counts characters of stored text, below the count threshold too.
TEST_F(ReportServiceTest, StoredTextReachingTheSizeThresholdTriggersTheUpload) {
  Configure({{"reportCountThreshold", 1000}, {"reportMsgSizeThreshold", 4096}});
  AddShow();  // the first check starts the interval
  const int64_t started = ReportsRepository::GetLastReportTime();
  AddShow();
  EXPECT_EQ(ReportsRepository::GetLastReportTime(), started) << "a few small events stay below the threshold";
  // Written past the service, so no check runs yet. The 5000 characters of padding alone exceed
  // 4096, and the next AddShow runs the check that notices them.
  ReportsRepository::Add(kKey, json{{"event_type", "applet_show"}, {"pad", std::string(5000, 'x')}}, now_);
  AddShow();
  EXPECT_EQ(ReportsRepository::GetLastReportTime(), now_);
  AwaitUpload();
  ASSERT_EQ(Uploads().size(), 1u);
}

// A batch whose upload fails stays in the table and goes out with the next upload. An upload
// the server takes and never answers ends with the transfer time-out, so the next one goes
// instead of waiting behind it for ever.
struct FailedUploadCase {
  const char* name;
  json action;
};

class FailedUploads : public ReportServiceTest, public ::testing::WithParamInterface<FailedUploadCase> {};

TEST_P(FailedUploads, KeepTheBatchForTheNextUpload) {
  // Short, so that the hanging case ends soon; the upload stays pending until this time-out gives
  // up on it.
  api_->SetTransferTimeout(300);
  Configure({{"reportCountThreshold", 2}});
  // Applies to one upload only, so the second one is answered normally.
  server_->Rule({{"endpoint", "apm"}}, GetParam().action, 1);
  AddShow();
  AddShow();
  EXPECT_TRUE(Service().UploadPending());
  AwaitUpload();
  ASSERT_EQ(Uploads().size(), 1u);
  EXPECT_EQ(ReportsRepository::Count(kKey), 2);

  // The two kept rows plus this one are above the threshold of 2, so the upload starts at once and
  // carries all three. Only its success empties the table.
  AddShow();
  AwaitUpload();
  ASSERT_EQ(Uploads().size(), 2u);
  EXPECT_EQ(Uploads()[1]["json"]["data"]["events"].size(), 3u);
  EXPECT_EQ(ReportsRepository::Count(kKey), 0);
}

INSTANTIATE_TEST_SUITE_P(Replies, FailedUploads,
                         ::testing::Values(FailedUploadCase{"BadGateway", {{"status", 502}, {"body", ""}}},
                                           FailedUploadCase{"NoAnswer", {{"hang", true}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Report differs between no rows and no sendable rows. An empty table makes no request and leaves
// the time at 0. Two rows that cannot be sent, one of an unlisted type and one that is no object,
// still cause an upload with an empty event list, which moves the time and clears them.
TEST_F(ReportServiceTest, AnEmptyTableSendsNothingAndUnlistedRowsStillUpdateTheTime) {
  Configure({{"reportMsgTypes", {"page_show"}}});
  Service().Report();
  EXPECT_FALSE(Service().UploadPending());
  EXPECT_EQ(ReportsRepository::GetLastReportTime(), 0);

  ReportsRepository::Add(kKey, json{{"event_type", "unlisted"}}, kStart);
  ReportsRepository::Add(kKey, json("not an object"), kStart);
  Service().Report();
  EXPECT_EQ(ReportsRepository::GetLastReportTime(), kStart);
  AwaitUpload();
  EXPECT_EQ(Uploads().at(0)["json"]["data"]["events"], json::array());
  EXPECT_EQ(ReportsRepository::Count(kKey), 0);
}

// Once configured, the type list is applied before storing, unlike the unconfigured service above,
// which keeps everything. With reportable false even a listed type is dropped, so the count stays
// at 1.
TEST_F(ReportServiceTest, ConfiguredFiltersDropEventsBeforeTheyAreStored) {
  Configure({{"reportMsgTypes", {"applet_show"}}, {"reportCountThreshold", 100}});
  AddShow();
  Service().ReportAppletLaunch(domain::BaseLibrary{});
  EXPECT_EQ(StoredTypes(), QStringList{"applet_show"});
  Configure({{"reportable", false}});
  AddShow();
  EXPECT_EQ(ReportsRepository::Count(kKey), 1);
}

// A null type, a missing type and a value that is not an object are each ignored without an error.
TEST_F(ReportServiceTest, EventWithoutTypeIsNeverStored) {
  Service().AddEvent(json{{"event_type", nullptr}});
  Service().AddEvent(json{{"payload", json::object()}});
  Service().AddEvent(json::array());
  EXPECT_EQ(ReportsRepository::Count(kKey), 0);
}

TEST_F(ReportServiceTest, AfterStopEventsWaitForTheNextRun) {
  // With a threshold of 1 the next event would upload at once, so the missing upload below is due
  // to Stop. Events are still stored, which is what lets a later run send them.
  Configure({{"reportCountThreshold", 1}});
  Service().Stop();
  Service().ReportAppletHide(domain::BaseLibrary{}, nullptr, kStart - 5000);
  Service().ReportAppletClose(domain::BaseLibrary{}, kStart - 5000, "");
  EXPECT_EQ(StoredTypes(), (QStringList{"applet_hide", "applet_close"}));
  EXPECT_FALSE(Service().UploadPending());
}

// The age is measured back from kStart, the injected clock's reading, and not from real time.
struct CacheCase {
  const char* name;
  int64_t age_ms;
  bool used;
};

class ReportConfigCache : public ReportServiceTest, public ::testing::WithParamInterface<CacheCase> {};

TEST_P(ReportConfigCache, IsUsedForLessThanADay) {
  // A day is 86400000 ms. An age of 86399999 is still accepted, while 86400000 is already too old.
  ReportsRepository::SetReportConfig({{"reportable", true}, {"sync_time", kStart - GetParam().age_ms}});
  Service().InitConfig();
  // Checked without waiting: a usable cache starts the timer inside InitConfig, while an old one
  // starts it only after the server has answered.
  EXPECT_EQ(Service().TimerStarted(), GetParam().used);
  if (!GetParam().used) {
    EXPECT_EQ(Requests("report-config", 1).size(), 1u);
    EXPECT_TRUE(QTest::qWaitFor([] { return Service().TimerStarted(); }, kWaitMs));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportConfigCache,
                         ::testing::Values(CacheCase{"OneMillisecondShort", 86399999, true},
                                           CacheCase{"OneDayOld", 86400000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReportServiceTest, UploadAnswerWithDataReplacesAndStoresTheConfiguration) {
  // A threshold of 1 makes the first event upload, whose answer then brings the new configuration.
  Configure({{"reportCountThreshold", 1}});
  server_->Command({{"cmd", "state"},
                    {"key", "apm_reply"},
                    {"value", {{"errcode", "OK"}, {"data", {{"reportCountThreshold", 7.9}, {"reportable", true}}}}}});
  // AddShow adds one more millisecond, which gives the sync_time of kStart + 43 expected below.
  now_ = kStart + 42;
  AddShow();
  AwaitUpload();
  const json stored = ReportsRepository::GetReportConfig();
  // Stored as received, fraction included; the truncation to 7 happens only when the threshold is
  // applied.
  EXPECT_EQ(stored["reportCountThreshold"], 7.9);
  EXPECT_EQ(stored["sync_time"], kStart + 43);
  // The new count threshold is 7 (truncated): six rows wait, the seventh goes out.
  for (int i = 0; i < 6; ++i) AddShow();
  EXPECT_FALSE(Service().UploadPending());
  AddShow();
  EXPECT_TRUE(Service().UploadPending());
  AwaitUpload();
}

// Neither an empty object nor an error answer counts as a configuration, so the timer is not
// running after both.
TEST_F(ReportServiceTest, EmptyOrFailedConfigurationLeavesTheServiceUnconfigured) {
  server_->Command({{"cmd", "state"}, {"key", "report_config"}, {"value", json::object()}});
  Service().InitConfig();
  EXPECT_EQ(Requests("report-config", 1).size(), 1u);

  server_->Rule({{"endpoint", "report-config"}}, {{"status", 500}, {"json", {{"errcode", "VZ_DB_ERR"}}}}, 1);
  // Attached before the second InitConfig, so the signal cannot be missed. The error is reported
  // as a side error, and the server's errcode becomes the record's name.
  QSignalSpy failed(api_.get(), &VeltorOpenApi::OpenApiFatalError);
  Service().InitConfig();
  ASSERT_TRUE(failed.wait(kWaitMs));
  EXPECT_EQ(failed[0][0].value<util::ExtraErrorType>(), util::kExtraErrorSide);
  EXPECT_EQ(FatalRecord(failed).name, "VZ_DB_ERR");
  EXPECT_FALSE(Service().TimerStarted());
}

// The eight event builders: the common part from the context, and each type's payload.
struct EventCase {
  const char* type;
  const char* name;
  // Each builder gets the same three arguments and uses those it needs, so one test body can drive
  // all of them.
  std::function<void(ReportService&, const domain::BaseLibrary&, const service::ReportedView&)> add;
  json payload;  // members whose values the case fixes; "net_name" is always "wifi"
};

class EventBuilders : public ReportServiceTest, public ::testing::WithParamInterface<EventCase> {};

// Fills the shared context with an applet, a user and a base library, calls one builder, and
// compares the single stored row: first the common part, then the members the case fixes.
TEST_P(EventBuilders, BuildTheStoredEvent) {
  auto& context = service::VelTorService::GetInstance();
  domain::Applet applet;
  applet.appId = "app1";
  applet.version = "2.0";
  applet.sequence = 12;
  applet.inGrayRelease = true;
  applet.groupId = "org";
  context.SetAppletInfo(applet);
  Config().current_user_id_ = "user-1";
  domain::BaseLibrary base;
  base.version = "9.9";
  // A view with page id 77 opened three seconds before the clock's reading, from which the page
  // events derive a duration or load time of 3000.
  const service::ReportedView view{"pages/a/index", 77, kStart - 3000};
  GetParam().add(Service(), base, view);
  // The context is a singleton, so the applet is taken out again, and before the first assertion
  // that could leave the test early.
  context.has_applet_ = false;
  context.applet_ = domain::Applet{};

  const auto rows = ReportsRepository::Peek(kKey);
  ASSERT_EQ(rows.size(), 1u);
  const auto& event = rows[0].report;
  EXPECT_EQ(event["applet_id"], "app1");
  EXPECT_EQ(event["applet_sequence"], 12);
  EXPECT_EQ(event["applet_ver"], "2.0");
  EXPECT_EQ(event["basic_pack_version"], "9.9");
  EXPECT_EQ(event["event_type"], GetParam().type);
  EXPECT_EQ(event["event_name"], GetParam().name);
  EXPECT_EQ(event["from"], 0);
  EXPECT_EQ(event["is_gray"], true);
  EXPECT_EQ(event["organ_id"], "org");
  EXPECT_EQ(event["timestamp"], kStart);
  EXPECT_EQ(event["user_id"], VeltorOpenApi::EncryptText("user-1").toStdString());
  EXPECT_EQ(event["payload"]["net_name"], "wifi");
  // Only the listed members are compared; a case with an empty object checks nothing beyond
  // "net_name".
  for (const auto& [key, value] : GetParam().payload.items()) EXPECT_EQ(event["payload"][key], value) << key;
}

// The clock stays at kStart, so times follow by subtraction: hiding an applet shown at kStart -
// 1000 gives a duration of 1000. The load time 350 and the open time 5 are passed through
// unchanged.
const EventCase kEvents[] = {
    {"applet_start", "小程序启动",
     [](ReportService& s, const auto& b, const auto&) { s.ReportAppletStart(b, 350, "pages/a/index"); },
     {{"event_desc", ""}, {"load_time", 350}, {"open_type", "cold_start"}, {"path", "pages/a/index"}}},
    {"applet_close", "小程序关闭", [](ReportService& s, const auto& b, const auto&) { s.ReportAppletClose(b, 5, "p"); },
     {{"close_time", kStart}, {"open_time", 5}, {"path", "p"}}},
    {"applet_launch", "小程序启动调用", [](ReportService& s, const auto& b, const auto&) { s.ReportAppletLaunch(b); }, json::object()},
    {"applet_show", "小程序显示", [](ReportService& s, const auto& b, const auto&) { s.ReportAppletShow(b); }, json::object()},
    {"applet_hide", "小程序切入后台",
     [](ReportService& s, const auto& b, const auto& view) { s.ReportAppletHide(b, &view, kStart - 1000); },
     {{"duration", 1000}, {"path", "pages/a/index"}}},
    {"page_show", "页面显示", [](ReportService& s, const auto& b, const auto& view) { s.ReportPageShow(b, view); },
     {{"page_id", 77}, {"path", "pages/a/index"}}},
    {"page_hide", "页面隐藏", [](ReportService& s, const auto& b, const auto& view) { s.ReportPageHide(b, view); },
     {{"duration", 3000}, {"page_id", 77}, {"path", "pages/a/index"}}},
    {"page_load", "页面加载完毕", [](ReportService& s, const auto& b, const auto& view) { s.ReportPageLoad(b, view); },
     {{"load_time", 3000}, {"page_id", 77}, {"path", "pages/a/index"}}},
};

INSTANTIATE_TEST_SUITE_P(Types, EventBuilders, ::testing::ValuesIn(kEvents),
                         [](const auto& info) { return std::string(info.param.type); });

// Without an applet in the context the id comes from the configuration, and the other fields fall
// back to "", 0 or false. An empty user id stays empty, and a null view gives an empty path.
TEST_F(ReportServiceTest, EventsBeforeAnyAppletCarryTheConfiguredAppIdAndEmptyFields) {
  Config().app_id_ = "configured";
  Service().ReportAppletHide(domain::BaseLibrary{}, nullptr, kStart);
  const auto event = ReportsRepository::Peek(kKey).at(0).report;
  EXPECT_EQ(event["applet_id"], "configured");
  EXPECT_EQ(event["applet_ver"], "");
  EXPECT_EQ(event["applet_sequence"], 0);
  EXPECT_EQ(event["is_gray"], false);
  EXPECT_EQ(event["user_id"], "");
  EXPECT_EQ(event["payload"]["path"], "");
}

// app_info is compared as a whole, so adding or dropping a member breaks the test. The report time
// comes from the injected clock.
TEST_F(ReportServiceTest, EnvelopeDescribesTheDesktopClient) {
  Config().finger_ = "fp";
  const json envelope = Service().BuildCommonInfo();
  EXPECT_EQ(envelope["app_info"], json({{"app_id", "desktop"},
                                        {"app_version", "0"},
                                        {"finger", "fp"},
                                        {"name", "macos"},
                                        {"sdk_key", "test-sdk-key"},
                                        {"sdk_version", "1.7.3"}}));
  EXPECT_EQ(envelope["device_info"]["screen_size"], "0*0");
  EXPECT_EQ(envelope["extend_info"], json::object());
  EXPECT_EQ(envelope["report_time"], kStart);
}

}  // namespace
}  // namespace com::quandrel::veltor::api::api_test
