/*
 * These tests drive the process-wide VelTorService through its config, app config, applet and
 * framework setters, then read the results both from its getters and straight from its fields.
 * Every test fetches the same instance through GetInstance(), so whatever one test stores is still
 * there when the next starts. For that reason each test sets the state it depends on before it
 * checks anything. The main function at the end creates the Qt application object before the tests
 * run.
 */
#include "app/veltor_service.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "log_capture.h"
#include "temp_data_root.h"

namespace {

using com::quandrel::veltor::service::VelTorBootConfig;
using com::quandrel::veltor::service::VelTorService;
using Json = nlohmann::json;

TEST(VelTorService, InitTakesACopyWhoseGroupsReadTheCopy) {
  TempDataRoot data;
  // Held on the heap so that the source can be destroyed before the checks below.
  auto config = std::make_unique<VelTorBootConfig>();
  from_json(Json{{"app_id", "a1"}, {"domain", "d"}}, *config);
  config->settings_ = Json{{"title_bar.height", "48"}};
  LogCapture capture;
  VelTorService& service = VelTorService::GetInstance();
  service.Init(*config);
  // Changing the source and then destroying it tells a real copy from a shared one: a title_bar_
  // group still bound to the source would read 1 or freed memory instead of 48.
  config->settings_ = Json{{"title_bar.height", "1"}};
  config.reset();

  EXPECT_EQ(service.GetConfig().app_id_, "a1");
  EXPECT_EQ(service.GetConfig().title_bar_.GetTitleBarHeight(), 48);
  ASSERT_NE(service.cache_state_, nullptr);
  EXPECT_EQ(service.cache_state_->framework_state, 0);
  EXPECT_EQ(service.cache_state_->applet_state, 0);
  EXPECT_TRUE(capture.Contains("info|initialize success"));
  int codec_lines = 0;
  for (const auto& line : capture.lines()) {
    // rfind with position 0 matches only at the start of the line, and each match adds 1.
    codec_lines += line.rfind("info|sdkcore_info: {", 0) == 0 || line.rfind("info|sdkcore_business_info: {", 0) == 0;
  }
  EXPECT_EQ(codec_lines, 2);
}

TEST(VelTorService, ParseAppConfigFillsTheHeldModel) {
  VelTorService& service = VelTorService::GetInstance();
  // A non-zero return means the text could not be parsed, and `parsed` in the held model agrees
  // with it.
  EXPECT_EQ(service.ParseAppConfig("not json"), 1);
  EXPECT_FALSE(service.app_config_.parsed);
  EXPECT_EQ(service.ParseAppConfig(R"({"pages": ["p/a"]})"), 0);
  EXPECT_TRUE(service.app_config_.parsed);
  EXPECT_EQ(service.app_config_.pages, QStringList{"p/a"});
}

TEST(VelTorService, WebPageOriginOnlyForWebPageApplets) {
  VelTorService& service = VelTorService::GetInstance();
  from_json(Json::object(), service.config_);
  ASSERT_EQ(service.ParseAppConfig(R"({"originUrl": "https://from.app.json"})"), 0);
  com::quandrel::veltor::domain::Applet applet;
  applet.projectType = 1;
  service.SetAppletInfo(applet);
  // Both sources now hold an origin, so the empty result below can come only from projectType 1.
  // With type 3 the setting wins, then the app config's originUrl, then the built-in fallback.
  service.config_.settings_ = Json{{"h5_origin_url", "https://from.setting"}};
  EXPECT_EQ(service.GetH5OriginUrl(), "");
  applet.projectType = 3;
  service.SetAppletInfo(applet);
  EXPECT_EQ(service.GetH5OriginUrl(), "https://from.setting");
  service.config_.settings_ = Json::object();
  EXPECT_EQ(service.GetH5OriginUrl(), "https://from.app.json");
  ASSERT_EQ(service.ParseAppConfig("{}"), 0);
  EXPECT_EQ(service.GetH5OriginUrl(), com::quandrel::veltor::domain::AppConfig::kFallbackOriginUrl);
}

TEST(VelTorService, DomainListsAndFrameworkRecord) {
  VelTorService& service = VelTorService::GetInstance();
  com::quandrel::veltor::domain::Applet current;
  current.name = "kept";
  current.domainWhitelist = {"a.test"};
  current.domainBlacklist = {"b.test"};
  service.SetAppletInfo(current);
  EXPECT_TRUE(service.has_applet_);
  // A default Applet carries two empty lists. They replace the stored ones rather than being
  // skipped as unset, and the name shows that the other fields are left alone.
  service.SetDomainLists(com::quandrel::veltor::domain::Applet());
  EXPECT_TRUE(service.applet_.domainWhitelist.empty());
  EXPECT_TRUE(service.applet_.domainBlacklist.empty());
  EXPECT_EQ(service.applet_.name, "kept");

  service.SetFrameworkInfo({"store", "1.0.5", "desc", 2});
  EXPECT_EQ(service.framework_.version, "1.0.5");
  EXPECT_EQ(service.framework_.pkg_file_type, 2);
}

}  // namespace

int main(int argc, char** argv) {
  // QCoreApplication keeps a reference to argc, so both arguments have to outlive it, as they do
  // here.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
