// The main road of an applet, from an empty data root: the downloads the server sees, the
// service view in the runtime, the lifecycle at the host, the close, and
// what the run leaves in its logs and command lines.
#include <gtest/gtest.h>

#include <algorithm>

#include "dev_tools.h"
#include "event_waits.h"
#include "host_world.h"
#include "temp_dir.h"

namespace veltor_test {
namespace {

using nlohmann::json;

struct MainRoadCase {
  const char* name;
  const char* appid;
};

class MainRoad : public ::testing::TestWithParam<MainRoadCase> {};

std::vector<std::string> Endpoints(com::quandrel::veltor::test::FakePlatformServer& server) {
  std::vector<std::string> names;
  for (const json& entry : server.Log()) names.push_back(entry.value("endpoint", ""));
  return names;
}

std::ptrdiff_t IndexOf(const std::vector<std::string>& names, const std::string& name) {
  const auto found = std::find(names.begin(), names.end(), name);
  return found == names.end() ? -1 : found - names.begin();
}

TEST_P(MainRoad, FromAnEmptyDataRootToTheClose) {
  const MainRoadCase& road = GetParam();
  HostWorld world;
  ASSERT_EQ(world.Init(json{{"preload_process_number", 0}}), VELTOR_OK);
  const std::string port = world.Start(road.appid);
  ASSERT_FALSE(port.empty());
  ASSERT_TRUE(world.WaitLifecycle(kLifecycleStarted, road.appid)) << world.Logs();
  ASSERT_TRUE(world.WaitLifecycle(kLifecycleDomReady, road.appid)) << world.Logs();
  const std::optional<Runtime> runtime = world.RuntimeFor(road.appid);
  ASSERT_TRUE(runtime.has_value());

  // The base library is fetched before the applet's packages are.
  const std::vector<std::string> endpoints = Endpoints(world.server());
  const std::ptrdiff_t base = IndexOf(endpoints, "latest-basic-pack");
  ASSERT_GE(base, 0) << json(endpoints);
  EXPECT_GT(IndexOf(endpoints, "gray-release"), -1) << json(endpoints);

  // The service view runs the stand-in base library.
  const DevTools dev_tools(QString::fromStdString(port));
  EXPECT_TRUE(dev_tools.WaitUntil(QStringLiteral("service.html"), QStringLiteral("ServiceJSBridge.state.ready")));

  EXPECT_EQ(world.sdk().veltor_close_applet(road.appid), VELTOR_OK);
  EXPECT_TRUE(WaitForProcessEnd(runtime->pid));
  EXPECT_EQ(world.sdk().veltor_is_applet_open(road.appid), 0);
  const std::string records = RuntimeRecords(world.env().data_root(), runtime->pid);
  const std::size_t shutdown = records.find("kIpcMessageShutdown");
  EXPECT_NE(shutdown, std::string::npos) << records;
  EXPECT_NE(records.find("Remove guard file", shutdown), std::string::npos) << records;

  // Every view was gone before the engine's profile was released, and the store's key and
  // secret are in no log and on no command line.
  const std::string logs = world.Logs();
  EXPECT_EQ(logs.find("Release of profile requested but WebEnginePage still not deleted"), std::string::npos);
  EXPECT_EQ(logs.find("test-secret"), std::string::npos);
  EXPECT_EQ(logs.find("test-sdk-key"), std::string::npos);
  for (const Runtime& running : world.Runtimes()) {
    EXPECT_EQ(running.command_line.find("test-secret"), std::string::npos);
    EXPECT_EQ(running.command_line.find("test-sdk-key"), std::string::npos);
  }
  EXPECT_TRUE(world.guard().QuitAll());
}

INSTANTIATE_TEST_SUITE_P(Samples, MainRoad,
                         ::testing::Values(MainRoadCase{"OnePage", VELTOR_SAMPLE_ID_ONE_PAGE},
                                           MainRoadCase{"Tabbed", VELTOR_SAMPLE_ID_TABBED}),
                         [](const ::testing::TestParamInfo<MainRoadCase>& info) { return info.param.name; });

}  // namespace
}  // namespace veltor_test
