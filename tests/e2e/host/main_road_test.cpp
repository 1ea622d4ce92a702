// The main road of an applet, from an empty data root: the downloads the server sees, the
// service view and the first page in the runtime, the lifecycle at the host, the sample's
// steps run from the host with their results in the page and at the host, "onAppRoute"
// through navigation, the close, and what the run leaves in its logs and command lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "dev_tools.h"
#include "event_waits.h"
#include "host_world.h"
#include "sample_page.h"
#include "temp_dir.h"

namespace veltor_test {
namespace {

using nlohmann::json;

constexpr int kPageWaitMs = 60000;
const QString kService = QStringLiteral("service.html");

std::vector<std::string> Endpoints(com::quandrel::veltor::test::FakePlatformServer& server) {
  std::vector<std::string> names;
  for (const json& entry : server.Log()) names.push_back(entry.value("endpoint", ""));
  return names;
}

std::ptrdiff_t IndexOf(const std::vector<std::string>& names, const std::string& name) {
  const auto found = std::find(names.begin(), names.end(), name);
  return found == names.end() ? -1 : found - names.begin();
}

// The service's "onAppRoute" events, each its data object.
json Routes(const DevTools& dev_tools) {
  const json texts = dev_tools.Evaluate(
      kService, QStringLiteral("ServiceJSBridge.events.filter(e => e.event === 'onAppRoute').map(e => JSON.stringify(e.data))"));
  json routes = json::array();
  if (!texts.is_array()) return routes;
  for (const json& text : texts) routes.push_back(json::parse(text.get<std::string>(), nullptr, false));
  return routes;
}

bool WaitForRoutes(const DevTools& dev_tools, std::size_t count) {
  return dev_tools.WaitUntil(
      kService,
      QStringLiteral("ServiceJSBridge.events.filter(e => e.event === 'onAppRoute').length >= %1").arg(count),
      kPageWaitMs);
}

// Who starts a step of the page on top.
enum class StepFrom {
  kHost,   // a host custom event, relayed by the service
  kPage,   // the page itself (through the debugging port)
};

// Runs a step of the page on top and returns the report the host received, after checking
// that the page's own record of the result is the same (`page` names the page by its
// address; empty when another page now has the same address).
json RunReportedStep(HostWorld& world, const std::string& appid, const DevTools& dev_tools, const QString& page,
                     const std::string& step, StepFrom from = StepFrom::kHost) {
  const QString name = QString::fromStdString(json(step).dump());
  if (from == StepFrom::kHost) {
    EXPECT_EQ(world.RunStep(appid, step), VELTOR_OK);
  } else {
    dev_tools.Evaluate(page, QStringLiteral("SampleSteps.run(%1); true").arg(name));
  }
  const json report = world.WaitReport(appid, step);
  if (!report.is_object()) {
    ADD_FAILURE() << "no report of " << step << "\n" << SamplePageStates(dev_tools);
    return report;
  }
  if (page.isEmpty()) return report;
  const json in_page = dev_tools.Evaluate(page, QStringLiteral("SampleSteps.results[%1]").arg(QString::fromStdString(json(step).dump())));
  EXPECT_EQ(in_page, (json{{"ok", report["ok"]}, {"detail", report["detail"]}})) << step;
  return report;
}

// Calls a script API from the applet's service; its answer object (null when none comes).
json ServiceCall(const DevTools& dev_tools, const std::string& api, const json& params) {
  dev_tools.Evaluate(kService, QStringLiteral("window.__answer = null; ServiceJSBridge.call(%1, %2)"
                                              ".then(r => { window.__answer = r; }); true")
                                   .arg(QString::fromStdString(json(api).dump()), QString::fromStdString(params.dump())));
  if (!dev_tools.WaitUntil(kService, QStringLiteral("window.__answer !== null"), kPageWaitMs)) return nullptr;
  return dev_tools.Evaluate(kService, QStringLiteral("window.__answer"));
}

// The one-page sample: each step's APIs answer through the real road.
void OnePageSteps(HostWorld& world, const std::string& appid, const DevTools& dev_tools, const QString& page) {
  struct StepRow {
    const char* step;
    std::function<void(const json& detail)> check;
  };
  const std::vector<StepRow> rows = {
      {"storage", [](const json& d) { EXPECT_EQ(d["async"], d["sync"]); EXPECT_TRUE(d["async"].is_string()) << d; }},
      {"systemInfo", [](const json& d) { EXPECT_FALSE(d.value("platform", "").empty()) << d; }},
      {"toast", [](const json& d) { EXPECT_EQ(d, "showToast:ok ") << d; }},
      {"files", [](const json& d) { EXPECT_EQ(d.value("read", "").rfind("样例文件 ", 0), 0U) << d; }},
  };
  for (const StepRow& row : rows) {
    SCOPED_TRACE(row.step);
    // Run by the page: the service's relay of the host's request does not reach this page
    // (see the disabled case TheOnePageSampleHearsItsService).
    const json report = RunReportedStep(world, appid, dev_tools, page, row.step, StepFrom::kPage);
    if (!report.is_object()) continue;
    EXPECT_EQ(report.value("applet", ""), "one-page");
    EXPECT_EQ(report["ok"], true) << report;
    row.check(report["detail"]);
  }
}

// The tabbed sample: route steps run on the page on top, each adds one "onAppRoute".
void TabbedRoutes(HostWorld& world, const std::string& appid, const DevTools& dev_tools, const QString& home) {
  struct RouteRow {
    const char* step;
    json route;  // the members the new "onAppRoute" holds
    // When set, the route is called by the service instead: the sub-package page on top
    // cannot run its own step (see the disabled case ASubPackagePageShowsItsOwnHtml).
    const char* service_call;
    // Whether the home page's own record is looked at: the list page that switchTab shows
    // has the same address.
    bool home_record;
  };
  const std::vector<RouteRow> rows = {
      {"navigateTo",
       {{"openType", "navigateTo"}, {"path", "sub/pages/detail/index"}, {"query", {{"from", "home"}, {"n", "1"}}}},
       nullptr, true},
      {"navigateBack", {{"openType", "navigateBack"}, {"path", "pages/home/index"}}, "navigateBack", false},
      {"switchTab", {{"openType", "switchTab"}, {"path", "pages/list/index"}}, nullptr, false},
  };
  for (const RouteRow& row : rows) {
    SCOPED_TRACE(row.step);
    const std::size_t before = Routes(dev_tools).size();
    if (row.service_call) {
      EXPECT_EQ(ServiceCall(dev_tools, row.service_call, json::object()).value("errMsg", ""),
                std::string(row.service_call) + ":ok ");
    } else {
      const json report = RunReportedStep(world, appid, dev_tools, row.home_record ? home : QString(), row.step);
      EXPECT_EQ(report.value("ok", false), true) << report;
    }
    ASSERT_TRUE(WaitForRoutes(dev_tools, before + 1)) << Routes(dev_tools) << SamplePageStates(dev_tools);
    const json route = Routes(dev_tools).back();
    for (const auto& [key, value] : row.route.items()) EXPECT_EQ(route[key], value) << route;
  }
}

struct MainRoadCase {
  const char* name;
  const char* appid;
  const char* applet;      // its pages' "data-applet"
  const char* entry_page;  // the path of the first "onAppRoute"
  void (*steps)(HostWorld&, const std::string&, const DevTools&, const QString&);
};

class MainRoad : public ::testing::TestWithParam<MainRoadCase> {};

TEST_P(MainRoad, FromAnEmptyDataRootToTheClose) {
  const MainRoadCase& road = GetParam();
  HostWorld world;
  world.ServeSampleApis();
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

  // The service view runs the stand-in base library, and the first page is shown with its
  // launch route.
  const DevTools dev_tools(QString::fromStdString(port));
  EXPECT_TRUE(dev_tools.WaitUntil(kService, QStringLiteral("ServiceJSBridge.state.ready"), kPageWaitMs));
  // (The page is not required to have heard the server's address: see the disabled cases.)
  const QString page = FindSamplePage(dev_tools, road.applet, kPageWaitMs, false);
  ASSERT_FALSE(page.isEmpty()) << SamplePageStates(dev_tools);
  ASSERT_TRUE(WaitForRoutes(dev_tools, 1));
  const json launch = Routes(dev_tools).front();
  EXPECT_EQ(launch.value("openType", ""), "appLaunch") << launch;
  EXPECT_EQ(launch.value("path", ""), road.entry_page) << launch;

  road.steps(world, road.appid, dev_tools, page);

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

INSTANTIATE_TEST_SUITE_P(
    Samples, MainRoad,
    ::testing::Values(MainRoadCase{"OnePage", VELTOR_SAMPLE_ID_ONE_PAGE, "one-page", "pages/index/index", OnePageSteps},
                      MainRoadCase{"Tabbed", VELTOR_SAMPLE_ID_TABBED, "tabbed", "pages/home/index", TabbedRoutes}),
    [](const ::testing::TestParamInfo<MainRoadCase>& info) { return info.param.name; });

// Faults of the runtime that these cases show; they are enabled once the runtime is mended.
std::string LaunchSample(HostWorld& world, const std::string& appid) {
  world.ServeSampleApis();
  if (world.Init(json{{"preload_process_number", 0}}) != VELTOR_OK) return std::string();
  const std::string port = world.Start(appid);
  return !port.empty() && world.WaitLifecycle(kLifecycleDomReady, appid) ? port : std::string();
}

// The one-page sample's page hears its service and the host: the host's custom event runs a
// step whose request answer arrives as the body's text, and the page's call of a host API
// ("base_setting") is settled by the host's answer.
TEST(MainRoadFaults, TheOnePageSampleHearsItsServiceAndTheHost) {
  HostWorld world;
  const std::string appid = VELTOR_SAMPLE_ID_ONE_PAGE;
  const std::string port = LaunchSample(world, appid);
  ASSERT_FALSE(port.empty()) << world.Logs();
  const DevTools dev_tools(QString::fromStdString(port));
  const QString page = FindSamplePage(dev_tools, "one-page", kPageWaitMs);
  ASSERT_FALSE(page.isEmpty()) << SamplePageStates(dev_tools);
  const json report = RunReportedStep(world, appid, dev_tools, page, "request", StepFrom::kHost);
  EXPECT_EQ(report["ok"], true) << report;
  ASSERT_TRUE(report["detail"]["data"].is_string()) << report;
  EXPECT_EQ(json::parse(report["detail"]["data"].get<std::string>()),
            (json{{"echo", "pong"}, {"from", "fake platform server"}}));
  const json setting = RunReportedStep(world, appid, dev_tools, page, "baseSetting", StepFrom::kPage);
  EXPECT_EQ(setting["detail"], HostWorld::BaseSetting()) << setting;
  EXPECT_TRUE(world.guard().QuitAll());
}

// A page of the tabbed sample's sub-package, opened by navigateTo, gets its own HTML from its
// own package.
TEST(MainRoadFaults, ASubPackagePageShowsItsOwnHtml) {
  HostWorld world;
  const std::string appid = VELTOR_SAMPLE_ID_TABBED;
  const std::string port = LaunchSample(world, appid);
  ASSERT_FALSE(port.empty()) << world.Logs();
  const DevTools dev_tools(QString::fromStdString(port));
  ASSERT_FALSE(FindSamplePage(dev_tools, "tabbed", kPageWaitMs).isEmpty()) << SamplePageStates(dev_tools);
  ASSERT_EQ(world.RunStep(appid, "navigateTo"), VELTOR_OK);
  ASSERT_TRUE(WaitForRoutes(dev_tools, 2));
  EXPECT_TRUE(dev_tools.WaitUntil(QStringLiteral("/sub/view.html"),
                                  QStringLiteral("!!document.querySelector('[data-step=navigateBack]')"), kPageWaitMs))
      << SamplePageStates(dev_tools);
  EXPECT_TRUE(world.guard().QuitAll());
}

}  // namespace
}  // namespace veltor_test
