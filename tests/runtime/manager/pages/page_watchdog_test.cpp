// A page slower than the route watchdog, on a small applet made here from the one-page
// sample's files: its slow page waits in its head for a script that the stand-in server holds
// back. A later page's route fails when the watchdog fires and the window keeps the page it
// showed; once the slow page is ready it is shown, with its route reported then. A first page
// that never gets ready gives the failure page instead of an empty window.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "package_folder.h"
#include "page_run_fixture.h"
#include "storage/package_passwords.h"
#include "window_probe.h"
#include "zip_package_writer.h"

namespace {

namespace fs = std::filesystem;
namespace packer = com::quandrel::veltor::packer;
using nlohmann::json;
using page_tests::PageRoutesTest;
using veltor_test::Widget;
using veltor_test::WidgetTree;
using veltor_test::WindowProbe;

constexpr char kSlowSecondAppId[] = "4d8f6b2a0e31c75f9b2d1e4a";
constexpr char kSlowFirstAppId[] = "4d8f6b2a0e31c75f9b2d1e4b";
constexpr char kSlowScript[] = "/slow/held.js";
// Past the route watchdog (30 s), so that the route has failed when the page gets ready.
constexpr int kSlowScriptMs = 36000;
constexpr int kWatchdogMs = 45000;

bool WriteStageFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

class PageWatchdogTest : public PageRoutesTest {
 protected:
  void SetUp() override {
    PageRoutesTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(dir_.isValid());
    const fs::path root = dir_.path().toStdString();
    std::error_code error;
    fs::copy(VELTOR_FIXTURE_STAGE_DIR "/one-page", root / "stage", fs::copy_options::recursive, error);
    ASSERT_FALSE(error) << error.message();
    // The slow page: its document is complete only once the held script has come.
    const std::string page =
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
        "<script>document.write('<script src=\"' + location.pathname.slice(0, location.pathname.lastIndexOf('/code/'))"
        " + '/framework/script/view.js\"><\\/script>');</script>\n"
        "<script src=\"" + server_->Url().toStdString() + kSlowScript + "\"></script>\n"
        "</head>\n<body data-applet=\"slow\"><h1>慢页</h1></body>\n</html>\n";
    ASSERT_TRUE(WriteStageFile(root / "stage" / "pages" / "slow" / "index.html", page));
    json app = json::parse(std::ifstream(root / "stage" / "app.json"), nullptr, false);
    ASSERT_TRUE(app.is_object());
    app["pages"] = {"pages/index/index", "pages/slow/index"};
    app["window"]["pages"] = {{"pages/slow/index", {{"navigationBarTitleText", "慢页"}}}};
    for (const auto& [app_id, entry] : {std::pair<const char*, const char*>{kSlowSecondAppId, "pages/index/index"},
                                        {kSlowFirstAppId, "pages/slow/index"}}) {
      app["entryPagePath"] = entry;
      ASSERT_TRUE(WriteStageFile(root / "stage" / "app.json", app.dump()));
      std::vector<packer::PackageFile> files;
      std::string why;
      ASSERT_TRUE(packer::ListPackageFiles(root / "stage", &files, &why)) << why;
      const fs::path output = root / app_id / "__APP__.vkpkg";
      fs::create_directories(output.parent_path());
      ASSERT_TRUE(packer::WriteZipPackage(files, output.string(),
                                          com::quandrel::veltor::util::ZipPackagePassword(app_id), &why))
          << why;
      const json reply = server_->Command({{"cmd", "applet"},
                                           {"appId", app_id},
                                           {"name", "慢页样例"},
                                           {"version", "1.0.0"},
                                           {"entryPagePath", entry},
                                           {"whitelist", {"http://127.0.0.1"}},
                                           {"packages",
                                            {{{"name", "__APP__"},
                                              {"pages", {"pages/index/index", "pages/slow/index"}},
                                              {"source", output.string()}}}}});
      ASSERT_TRUE(reply.contains("reply")) << reply.dump();
    }
    ASSERT_EQ(server_->Command({{"cmd", "file"}, {"path", kSlowScript}, {"text", "window.__held = true;"},
                                {"content_type", "text/javascript"}, {"open", true}})
                  .value("ok", false),
              true);
  }

  // Starts the applet with the widget-inspection server on; its probe.
  std::unique_ptr<WindowProbe> StartInspected(RuntimeRun& run, const char* app_id) {
    const QString port = RuntimeRun::FreePort();
    EXPECT_TRUE(run.Start(server_->Url(), {{"app_id", app_id}}, {{"widget_debug_port", port.toStdString()}}));
    return std::make_unique<WindowProbe>(port.toInt());
  }

  QTemporaryDir dir_;
};

bool IsShown(const WidgetTree& tree, const char* name) {
  const Widget* widget = tree.Named(name);
  return widget != nullptr && widget->visible();
}

TEST_F(PageWatchdogTest, ALaterPageShowsWhenReadyAfterItsRouteFailed) {
  server_->Rule({{"path", kSlowScript}}, {{"delay_ms", kSlowScriptMs}, {"content_type", "text/javascript"}});
  RuntimeRun run;
  const std::unique_ptr<WindowProbe> inspector = StartInspected(run, kSlowSecondAppId);
  ASSERT_TRUE(run.link().WaitFor("dom_ready", page_tests::kLaunchMs).is_object()) << run.Log().toStdString();
  ASSERT_TRUE(WaitForRoutes(run, 1));

  // The watchdog fails the route; the window keeps the first page, without a back button.
  const int n = Start(run, "navigateTo", {{"url", "/pages/slow/index"}});
  QElapsedTimer clock;
  clock.start();
  const QString answer = QStringLiteral("window.__answers[%1]").arg(n);
  ASSERT_TRUE(run.dev_tools().WaitUntil(page_tests::kService, QStringLiteral("window.__answers && ") + answer,
                                        kWatchdogMs));
  EXPECT_EQ(Eval(run, answer).value("errMsg", ""), "navigateTo:fail navigate fail");
  EXPECT_LT(clock.elapsed(), kSlowScriptMs) << "the route waited for the page";
  WidgetTree tree = inspector->Tree();
  EXPECT_NE(tree.PageView("pages/index/index"), nullptr);
  EXPECT_EQ(tree.PageView("pages/slow/index"), nullptr);
  EXPECT_FALSE(IsShown(tree, "backButton"));
  EXPECT_EQ(Routes(run).size(), 1U) << Routes(run).dump();

  // The held script comes: the page is shown with its back button and title, and its route
  // is reported then.
  ASSERT_TRUE(WaitForRoutes(run, 2)) << run.Log().toStdString();
  EXPECT_EQ(json::parse(Routes(run)[1][0].get<std::string>()),
            (json{{"openType", "navigateTo"}, {"path", "pages/slow/index"}}));
  tree = inspector->WaitFor([](const WidgetTree& t) {
    return t.PageView("pages/slow/index") != nullptr && IsShown(t, "backButton") &&
           t.Named("whiteLabel")->text() == "慢页";
  });
  ASSERT_FALSE(tree.empty()) << "the late page was not shown";
  // The stack holds it: going back returns to the first page.
  EXPECT_EQ(Call(run, "navigateBack", json::object()).value("errMsg", ""), "navigateBack:ok ");
  EXPECT_FALSE(inspector
                   ->WaitFor([](const WidgetTree& t) {
                     return t.PageView("pages/index/index") != nullptr && !IsShown(t, "backButton");
                   })
                   .empty());
  EXPECT_EQ(run.Quit(SIGTERM), 0);
}

TEST_F(PageWatchdogTest, AFirstPageThatNeverGetsReadyGivesTheFailurePage) {
  server_->Rule({{"path", kSlowScript}}, {{"hang", true}});
  RuntimeRun run;
  const std::unique_ptr<WindowProbe> inspector = StartInspected(run, kSlowFirstAppId);
  ASSERT_TRUE(run.link().WaitFor("error_page_show", kWatchdogMs + 30000).is_object()) << run.Log().toStdString();
  const WidgetTree tree = inspector->WaitFor([](const WidgetTree& t) { return IsShown(t, "FailFrame"); });
  ASSERT_FALSE(tree.empty()) << "no failure page";
  EXPECT_NE(tree.Find([](const Widget& w) { return w.visible() && w.text() == "小程序打开失败"; }), nullptr);
  EXPECT_TRUE(IsShown(tree, "failCloseButton"));
  EXPECT_EQ(tree.PageView("pages/slow/index"), nullptr);
  EXPECT_EQ(run.Quit(SIGTERM), 0);
}

}  // namespace
