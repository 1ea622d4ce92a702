// A long session in a few visits: the tabbed sample's pages of its main package and of its
// sub-package are opened and left again and again. Each package's service scripts run once in
// the service view, however often its pages are visited, so no handler is registered twice
// and the service view does not grow with every visit.
#include <gtest/gtest.h>

#include <csignal>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "page_run_fixture.h"

namespace {

using nlohmann::json;
using page_tests::PageRoutesTest;

constexpr int kVisits = 3;

TEST_F(PageRoutesTest, APackagesServiceScriptsRunOnceHoweverOftenItsPagesAreVisited) {
  RuntimeRun run;
  Launch(run, VELTOR_SAMPLE_ID_TABBED, {});
  size_t routes = 1;
  struct Step {
    const char* api;
    json params;
    const char* err_msg;
  };
  const std::vector<Step> visit = {
      {"navigateTo", {{"url", "sub/pages/detail/index"}}, "navigateTo:ok "},
      {"navigateBack", json::object(), "navigateBack:ok "},
      {"switchTab", {{"url", "pages/list/index"}}, "switchTab:ok "},
      {"switchTab", {{"url", "pages/home/index"}}, "switchTab:ok "},
  };
  for (int round = 0; round < kVisits; ++round) {
    for (const Step& step : visit) {
      SCOPED_TRACE(std::to_string(round) + ": " + step.api + " " + step.params.dump());
      ASSERT_EQ(Call(run, step.api, step.params).value("errMsg", ""), step.err_msg);
      ASSERT_TRUE(WaitForRoutes(run, ++routes)) << run.Log().toStdString();
    }
  }
  // The sub-package's script counts its runs; each script element stands for one injection.
  EXPECT_EQ(Eval(run, QStringLiteral("window.SampleSubPackageLoaded")), 1);
  const QString count = QStringLiteral("Array.from(document.scripts).filter(s => s.src.endsWith('/%1')).length");
  for (const char* script : {"sub-service.js", "app-service.js", "sample_service.js"}) {
    EXPECT_EQ(Eval(run, count.arg(QLatin1String(script))), 1) << script;
  }
  EXPECT_EQ(run.Quit(SIGTERM), 0);
}

}  // namespace
