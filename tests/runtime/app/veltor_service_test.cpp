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
  auto config = std::make_unique<VelTorBootConfig>();
  from_json(Json{{"app_id", "a1"}, {"domain", "d"}}, *config);
  config->settings_ = Json{{"title_bar.height", "48"}};
  LogCapture capture;
  VelTorService& service = VelTorService::GetInstance();
  service.Init(*config);
  config->settings_ = Json{{"title_bar.height", "1"}};
  config.reset();

  EXPECT_EQ(service.GetConfig().app_id_, "a1");
  EXPECT_EQ(service.GetConfig().title_bar_.GetTitleBarHeight(), 48);
  ASSERT_NE(service.cache_state_, nullptr);
  EXPECT_EQ(service.cache_state_->framework_state, 0);
  EXPECT_EQ(service.cache_state_->applet_state, 0);
  EXPECT_TRUE(capture.Contains("info|initialize success"));
  bool codec_line = false;
  for (const auto& line : capture.lines()) codec_line |= line.rfind("info|sdkcore_info: {", 0) == 0;
  EXPECT_TRUE(codec_line);
}

TEST(VelTorService, ParseAppConfigFillsTheHeldModel) {
  VelTorService& service = VelTorService::GetInstance();
  EXPECT_EQ(service.ParseAppConfig("not json"), 1);
  EXPECT_FALSE(service.app_config_.parsed);
  EXPECT_EQ(service.ParseAppConfig(R"({"pages": ["p/a"]})"), 0);
  EXPECT_TRUE(service.app_config_.parsed);
  EXPECT_EQ(service.app_config_.pages, QStringList{"p/a"});
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
