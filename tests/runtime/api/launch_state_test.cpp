// What a launch leaves behind without a server: the milestones of the launch timeline, the
// QR launch's adoption of the applet into the configuration and the "init" data.
#include <QCryptographicHash>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>

#include "../app/log_capture.h"
#include "api/launch_query_params.h"
#include "api/launch_timeline.h"
#include "app/path_util.h"
#include "app/veltor_service.h"

namespace com::quandrel::veltor::api {
namespace {

using nlohmann::json;

// Drives the launch helpers against the process-wide configuration that Config() returns, so a
// value one test leaves there reaches the next unless it is reset. The timeline test switches
// debug mode through the settings, records milestones from two threads and reads them back as JSON
// at the hand-over. The query-parameter tests seed a scanned code, call LaunchQueryParams and
// compare app id, identify and settings. LaunchTimeline is a shared instance as well, so no second
// test calls HandOver on it.
service::VelTorBootConfig& Config() { return service::VelTorService::GetInstance().GetConfig(); }

// The timeline is one record per process that closes for good at its first hand-over, so
// its whole life is one test.
TEST(LaunchTimelineTest, CollectsOnlyInDebugModeAndOnlyUntilTheHandOver) {
  auto& timeline = LaunchTimeline::Instance();
  Config().settings_ = json::object();
  qunsetenv("VELTOR_DEBUG");
  int calls = 0;
  {
    LogCapture capture;
    timeline.Record("quiet", 3);
    EXPECT_TRUE(capture.Contains("info|quiet"));
  }
  timeline.HandOver([&](const std::string&) { ++calls; });
  EXPECT_EQ(calls, 0);

  // The hand-over above had nothing to give and left the timeline open, so turning debug mode on
  // now still starts the collecting.
  Config().settings_["remote_debug"] = "1";
  timeline.Record("GetBaseLibrary begin", 3);
  std::thread other([&] { timeline.Record("from another thread", 2); });
  timeline.Record("GetAppletInfo start", 3);
  // Joined before the hand-over, because a milestone recorded after it is logged but no longer
  // collected.
  other.join();
  std::string handed;
  timeline.HandOver([&](const std::string& text) { handed = text; });
  const auto entries = json::parse(handed);
  ASSERT_EQ(entries.size(), 3u);
  // A set, since the other thread's milestone may land before or after "GetAppletInfo start".
  std::set<std::string> events;
  for (const auto& entry : entries) {
    events.insert(entry["event"].get<std::string>());
    EXPECT_TRUE(entry["time"].is_number_integer());
    // A Unix time in seconds has ten digits and would fail this bound.
    EXPECT_GT(entry["time"].get<int64_t>(), 1600000000000);
  }
  EXPECT_EQ(events, (std::set<std::string>{"from another thread", "GetBaseLibrary begin", "GetAppletInfo start"}));

  {
    LogCapture capture;
    timeline.Record("after", 3);
    EXPECT_TRUE(capture.Contains("info|after"));
  }
  // In debug mode a later hand-over still calls back, now with an empty array. The variable held
  // the three entries until here, so the new value shows that the callback ran.
  timeline.HandOver([&](const std::string& text) { handed = text; });
  EXPECT_EQ(handed, "[]");
  Config().settings_ = json::object();
}

TEST(LaunchTimelineTest, LevelChoosesTheLogCategory) {
  const std::pair<int, const char*> cases[] = {{1, "trace"}, {0, "debug"}, {2, "debug"}, {-1, "debug"},
                                               {3, "info"},  {4, "info"}};
  for (const auto& [level, category] : cases) {
    // A new capture for each case: the message is the same throughout, so an earlier "debug" line
    // could otherwise satisfy a later case.
    LogCapture capture;
    LaunchTimeline::Instance().Record("milestone", level);
    EXPECT_TRUE(capture.Contains(std::string(category) + "|milestone")) << level;
  }
}

class LaunchQueryParamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Config().app_id_.clear();
    Config().identify_.clear();
    Config().settings_ = json{{"qr_code", "https://qr.test/c/1"}, {"page_path", "old/page"}};
  }
  void TearDown() override { Config().settings_ = json::object(); }
};

TEST_F(LaunchQueryParamsTest, ReleasedCodeBecomesALaunchByAppId) {
  LaunchQueryParams(Config(), "app1", "pages/a", "x=1", "release");
  EXPECT_EQ(Config().app_id_, "app1");
  // The digest has 64 hex digits; identify keeps the first 32 of them.
  EXPECT_EQ(Config().identify_,
            QCryptographicHash::hash("app1", QCryptographicHash::Sha256).toHex().left(32));
  EXPECT_EQ(Config().settings_["page_path"], "pages/a");
  EXPECT_EQ(Config().settings_["start_params"], "x=1");
  EXPECT_EQ(Config().settings_["qr_code"], "");
  EXPECT_EQ(Config().settings_["qr_type"], "release");
}

TEST_F(LaunchQueryParamsTest, OtherCodesKeepTheCodeAndEmptyValuesKeepTheSettings) {
  LaunchQueryParams(Config(), "a", "", "", "trial");
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(Config().identify_).hasMatch());
  EXPECT_EQ(Config().settings_["qr_code"], "https://qr.test/c/1");
  EXPECT_EQ(Config().settings_["qr_type"], "trial");
  // The empty page argument leaves the stored page alone, and the empty query creates no
  // start_params member.
  EXPECT_EQ(Config().settings_["page_path"], "old/page");
  EXPECT_FALSE(Config().settings_.contains("start_params"));
}

TEST_F(LaunchQueryParamsTest, ChangesNothingWithoutACodeOrWithAnAppIdAlready) {
  const json before = Config().settings_;
  LaunchQueryParams(Config(), "", "p", "q", "release");
  EXPECT_EQ(Config().settings_, before);
  // From here the arguments are complete, so the app id already set is what blocks the adoption.
  Config().app_id_ = "running";
  LaunchQueryParams(Config(), "app1", "p", "q", "release");
  EXPECT_EQ(Config().app_id_, "running");
  EXPECT_TRUE(Config().identify_.isEmpty());
  EXPECT_EQ(Config().settings_, before);
  // Last case: the app id is free again, but there is no code to adopt from.
  Config().app_id_.clear();
  Config().settings_["qr_code"] = "";
  LaunchQueryParams(Config(), "app1", "p", "q", "release");
  EXPECT_TRUE(Config().app_id_.isEmpty());
}

TEST(MakeIpcInitDataTest, ReadsTheLiveConfiguration) {
  Config().app_id_ = "app9";
  Config().appstore_ = "store";
  Config().identify_ = "ident9";
  Config().domain_md5_ = "d41d8cd98f00b204e9800998ecf8427e";
  const json data = MakeIpcInitData();
  EXPECT_EQ(data["appid"], "app9");
  EXPECT_EQ(data["appstore"], "store");
  EXPECT_EQ(data["identify"], "ident9");
  EXPECT_EQ(data["applet_file_path"], util::PathUtil::UserDataDir(QString()).toStdString());
  // The folder for an empty argument ends in identify_, so it moves with the configuration.
  EXPECT_TRUE(QString::fromStdString(data["applet_file_path"]).endsWith("/ident9"));
}

}  // namespace
}  // namespace com::quandrel::veltor::api
