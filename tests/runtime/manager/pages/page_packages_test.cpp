// The script lists of an applet's packages and the page HTML put into its page views, on a
// small applet made here from the tabbed sample's files (zip packages, one pair per app id):
// its "links" and "lazyCodes" lists differ, and its home page holds the characters that end
// script string and template literals. The applet is published twice, with lazy loading off
// and on.
#include <gtest/gtest.h>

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
#include "zip_package_writer.h"

namespace {

namespace fs = std::filesystem;
namespace packer = com::quandrel::veltor::packer;
using nlohmann::json;
using page_tests::kService;
using page_tests::PageRoutesTest;

constexpr char kLinksAppId[] = "3c9e5a1f7d20b64e8a1c0f3d";
constexpr char kLazyAppId[] = "3c9e5a1f7d20b64e8a1c0f3e";
// A backtick, a template placeholder, and a key with a quote and a backslash after it.
constexpr char kTrickyText[] = "a`b ${x} content:\"\\";

bool WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// Each list's entries, and a marker script per list that records which list ran it.
json ScriptLists(const std::string& package, const std::vector<std::string>& codes) {
  json links = json::array();
  json lazy = json::array();
  for (const std::string& code : codes) {
    links.push_back(code);
    lazy.push_back(code);
  }
  links.push_back(package + "links-marker.js");
  lazy.push_back(package + "lazy-marker.js");
  return {{"links", links}, {"lazyCodes", lazy}};
}

bool WriteMarkers(const fs::path& folder, const std::string& package) {
  for (const char* list : {"links", "lazy"}) {
    const std::string script = std::string("(window.__lists = window.__lists || []).push('") + list + ":" +
                               package + "');\n";
    if (!WriteText(folder / (std::string(list) + "-marker.js"), script)) return false;
  }
  return true;
}

class PackageListsTest : public PageRoutesTest {
 protected:
  void SetUp() override {
    PageRoutesTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(dir_.isValid());
    const fs::path root = dir_.path().toStdString();
    const fs::path stage = VELTOR_FIXTURE_STAGE_DIR "/tabbed";
    std::error_code error;
    fs::copy(stage, root / "stage", fs::copy_options::recursive, error);
    ASSERT_FALSE(error) << error.message();
    const fs::path main = root / "stage" / "__APP__";
    const fs::path sub = root / "stage" / "sub";
    ASSERT_TRUE(WriteText(main / "__subPackageConfig.json",
                          ScriptLists("", {"sample_service.js", "app-service.js"}).dump()));
    ASSERT_TRUE(WriteText(sub / "__subPackageConfig.json", ScriptLists("sub/", {"sub/sub-service.js"}).dump()));
    ASSERT_TRUE(WriteMarkers(main, "") && WriteMarkers(sub / "sub", "sub"));
    ASSERT_TRUE(WriteText(main / "pages" / "home" / "index.html",
                          std::string("<h1>tricky</h1>\n<p id=\"tricky\">") + kTrickyText + "</p>\n"));
    for (const char* name : {"__APP__", "sub"}) {
      std::vector<packer::PackageFile> files;
      std::string why;
      ASSERT_TRUE(packer::ListPackageFiles(root / "stage" / name, &files, &why)) << why;
      for (const char* app_id : {kLinksAppId, kLazyAppId}) {
        fs::create_directories(root / app_id);
        const fs::path output = root / app_id / (std::string(name) + ".vkpkg");
        ASSERT_TRUE(packer::WriteZipPackage(files, output.string(),
                                            com::quandrel::veltor::util::ZipPackagePassword(app_id), &why))
            << why;
      }
    }
    Publish(kLinksAppId, false);
    Publish(kLazyAppId, true);
  }

  // The server describes every applet as loading eagerly: the lazy one's description is
  // published again with its package configuration saying otherwise.
  void Publish(const char* app_id, bool lazy) {
    const std::string folder = dir_.path().toStdString() + "/" + app_id;
    json applet = {
        {"cmd", "applet"},
        {"appId", app_id},
        {"name", "列表样例"},
        {"version", "1.0.0"},
        {"entryPagePath", "pages/home/index"},
        {"whitelist", {"http://127.0.0.1"}},
        {"packages",
         {{{"name", "__APP__"},
           {"pages", {"pages/home/index", "pages/list/index", "pages/web/index"}},
           {"source", folder + "/__APP__.vkpkg"}},
          {{"name", "sub"},
           {"root", "sub"},
           {"pages", {"sub/pages/detail/index", "sub/pages/form/index"}},
           {"independent", false},
           {"source", folder + "/sub.vkpkg"}}}}};
    json reply = server_->Command(applet);
    ASSERT_TRUE(reply.contains("reply")) << reply.dump();
    if (!lazy) return;
    json custom = reply["reply"]["data"]["customData"];
    custom["sourceFile"][0]["packageConfig"]["isLazyLoading"] = true;
    applet["extra"] = {{"customData", custom}};
    reply = server_->Command(applet);
    ASSERT_EQ(reply["reply"]["data"]["customData"]["sourceFile"][0]["packageConfig"]["isLazyLoading"], true)
        << reply.dump();
  }

  QTemporaryDir dir_;
};

struct ListRow {
  const char* app_id;
  const char* page;  // the page view's document
  json lists;        // the marker scripts that ran in the service, in order
};

TEST_F(PackageListsTest, EachPackageInjectsTheListOfItsLoadingModeAndPageHtmlGoesInUnchanged) {
  const std::vector<ListRow> rows = {
      {kLinksAppId, "/view.html", json::array({"links:", "links:sub"})},
      {kLazyAppId, "/view-lazy.html", json::array({"lazy:", "lazy:sub"})},
  };
  for (const ListRow& row : rows) {
    SCOPED_TRACE(row.app_id);
    RuntimeRun run;
    Launch(run, row.app_id, {});
    const QString home = QLatin1String(row.page);
    ASSERT_TRUE(run.dev_tools().WaitUntil(home, QStringLiteral("document.getElementById('tricky')")))
        << run.Log().toStdString();
    EXPECT_EQ(run.dev_tools().Evaluate(home, QStringLiteral("document.getElementById('tricky').textContent")),
              kTrickyText);
    // The sub-package's list comes with the first page that needs it.
    ASSERT_EQ(Call(run, "navigateTo", {{"url", "sub/pages/detail/index"}}).value("errMsg", ""), "navigateTo:ok ");
    ASSERT_TRUE(run.dev_tools().WaitUntil(kService, QStringLiteral("(window.__lists || []).length >= 2")))
        << Eval(run, QStringLiteral("[window.__lists, Array.from(document.scripts).map(s => s.src)]")).dump();
    EXPECT_EQ(Eval(run, QStringLiteral("window.__lists")), row.lists);
    EXPECT_EQ(run.Quit(SIGTERM), 0);
  }
}

}  // namespace
