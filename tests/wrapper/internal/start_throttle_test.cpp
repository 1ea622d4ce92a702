// Throttling of starts through the C interface, with the limiter's clock replaced so that
// the waits are measured without waiting.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "client_manager.h"
#include "temp_dir.h"
#include "veltor_api.h"

namespace {

using com::quandrel::veltor::platform::ClientManager;

TEST(StartThrottle, StartsAreSpacedByTheInterval) {
  veltor_test::TempDir dir;
  const std::string bundle = dir / "VelTor.app";
  std::filesystem::create_directories(bundle + "/Contents/MacOS");
  std::filesystem::create_symlink("/bin/true", bundle + "/Contents/MacOS/VelTor");
  nlohmann::json config{{"appkey", "k"}, {"secret", "s"}, {"domain", "d"}, {"exe_path", bundle}};

  std::uint64_t now = 5'000'000'000;
  std::vector<std::int64_t> sleeps;
  ClientManager::Instance()->limiter().set_clock([&] { return now; },
                                                 [&](std::int64_t micros) { sleeps.push_back(micros); });
  ASSERT_EQ(veltor_init_with_json("throttle", config.dump().c_str()), 0);
  ASSERT_EQ(veltor_set_start_interval(1000), 0);
  EXPECT_EQ(veltor_start_applet("throttle", "wxthrottledapp001"), 0);
  EXPECT_EQ(veltor_start_applet("throttle", "wxthrottledapp002"), 0);
  EXPECT_EQ(veltor_start_applet("throttle", "wxthrottledapp003"), 0);
  EXPECT_EQ(sleeps, (std::vector<std::int64_t>{1'000'000, 2'000'000}));

  EXPECT_EQ(veltor_set_start_interval(-1), VELTOR_ERROR_INVALID_INTERVAL);
  EXPECT_EQ(veltor_set_start_interval(2147484), VELTOR_ERROR_INVALID_INTERVAL);
  EXPECT_EQ(ClientManager::Instance()->limiter().interval(), 1'000'000);
  now += 10'000'000;  // idle: no burst is saved up, the next start goes at once
  EXPECT_EQ(veltor_start_applet("throttle", "wxthrottledapp004"), 0);
  EXPECT_EQ(veltor_start_applet("throttle", "wxthrottledapp005"), 0);
  EXPECT_EQ(sleeps.back(), 1'000'000);
  ASSERT_EQ(veltor_set_start_interval(0), 0);
  const std::size_t before = sleeps.size();
  EXPECT_EQ(veltor_start_applet("throttle", "wxthrottledapp006"), 0);
  EXPECT_EQ(veltor_start_applet("throttle", "wxthrottledapp007"), 0);
  EXPECT_EQ(sleeps.size(), before);
}

}  // namespace
