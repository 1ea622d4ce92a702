#pragma once

// The test fixture shared by the page tests: the stand-in platform server with every sample
// published, one run of the real program per test, route calls made in the service view and
// the page views looked into through the debugging port.
#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "fake_platform_server.h"
#include "runtime_run.h"

namespace page_tests {

inline constexpr int kLaunchMs = 60000;
inline constexpr int kRouteMs = 40000;
inline const QString kService = QStringLiteral("service.html");

inline QString Fixture(const char* name) { return QStringLiteral(VELTOR_FIXTURES_DIR "/") + QLatin1String(name); }
inline QString Q(const std::string& text) { return QString::fromStdString(text); }

class PageRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<com::quandrel::veltor::test::FakePlatformServer>();
    ASSERT_TRUE(server_->Start({QStringLiteral("--publish"), Fixture("samples.publish")}))
        << server_->Error().toStdString();
  }

  // Starts the applet and waits until it runs and its first page has announced its route.
  void Launch(RuntimeRun& run, const char* app_id, const nlohmann::json& settings) {
    ASSERT_TRUE(run.Start(server_->Url(), {{"app_id", app_id}}, settings));
    ASSERT_TRUE(run.link().WaitFor("dom_ready", kLaunchMs).is_object()) << run.Log().toStdString();
    ASSERT_TRUE(WaitForRoutes(run, 1)) << run.Log().toStdString();
  }

  static nlohmann::json Eval(RuntimeRun& run, const QString& expression) {
    return run.dev_tools().Evaluate(kService, expression);
  }

  // Starts a route call in the service view; Answer waits for its result object.
  int Start(RuntimeRun& run, const std::string& api, const nlohmann::json& params) {
    const int n = ++calls_;
    Eval(run, QStringLiteral("window.__answers = window.__answers || {}; ServiceJSBridge.call(%1, %2).then(r => {"
                             " window.__answers[%3] = r; }); true")
                  .arg(Q(nlohmann::json(api).dump()), Q(params.dump()))
                  .arg(n));
    return n;
  }
  static nlohmann::json Answer(RuntimeRun& run, int n) {
    const QString answer = QStringLiteral("window.__answers[%1]").arg(n);
    if (!run.dev_tools().WaitUntil(kService, QStringLiteral("window.__answers && ") + answer, kRouteMs)) return nullptr;
    return Eval(run, answer);
  }
  nlohmann::json Call(RuntimeRun& run, const std::string& api, const nlohmann::json& params) {
    return Answer(run, Start(run, api, params));
  }

  // The service's events of one name, in order: [[JSON text of the data, view id], ...].
  static nlohmann::json Events(RuntimeRun& run, const char* name) {
    return Eval(run, QStringLiteral("ServiceJSBridge.events.filter(e => e.event === '%1')"
                                    ".map(e => [JSON.stringify(e.data), e.viewId])")
                         .arg(QLatin1String(name)));
  }
  static nlohmann::json Routes(RuntimeRun& run) { return Events(run, "onAppRoute"); }
  static bool WaitForEvents(RuntimeRun& run, const char* name, size_t count) {
    return run.dev_tools().WaitUntil(
        kService, QStringLiteral("ServiceJSBridge.events.filter(e => e.event === '%1').length >= %2")
                      .arg(QLatin1String(name))
                      .arg(count),
        kRouteMs);
  }
  static bool WaitForRoutes(RuntimeRun& run, size_t count) { return WaitForEvents(run, "onAppRoute", count); }

  // Debugging targets whose address contains the text.
  static int Targets(RuntimeRun& run, const char* part) {
    int count = 0;
    for (const nlohmann::json& page : run.dev_tools().Pages()) {
      if (page.value("url", "").find(part) != std::string::npos) ++count;
    }
    return count;
  }
  // The applet's page views that are alive (a page's view loads "view.html").
  static bool WaitForLivePages(RuntimeRun& run, int count) {
    return QTest::qWaitFor([&] { return Targets(run, "view.html") == count; }, 15000);
  }

  std::unique_ptr<com::quandrel::veltor::test::FakePlatformServer> server_;
  int calls_ = 0;
};

}  // namespace page_tests
