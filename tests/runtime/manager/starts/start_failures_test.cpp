// Starts that cannot succeed, through the real program: applets broken in the ways applets
// break (made here from the one-page sample's files), and a stand-in server that misbehaves.
// Each start ends within its bound with the failure page, which shows the failure's own
// texts (never the network layer's, a signed address or a raw server code), and with
// "error_page_show" to the host; "dom_ready" never comes. The launch's bound is set short
// here ("launch_timeout").
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>


#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "fake_platform_server.h"
#include "package_bytes.h"
#include "package_folder.h"
#include "packed_package_writer.h"
#include "runtime_run.h"
#include "storage/package_passwords.h"
#include "window_probe.h"
#include "zip_package_writer.h"

namespace {

namespace fs = std::filesystem;
namespace packer = com::quandrel::veltor::packer;
using com::quandrel::veltor::test::FakePlatformServer;
using nlohmann::json;
using veltor_test::Widget;
using veltor_test::WidgetTree;
using veltor_test::WindowProbe;

// The two ids differ in their last character only. Publish and FailureTexts use the first
// throughout; the second serves just as the id a package is wrongly sealed for.
constexpr char kAppId[] = "7a2c4e6f8b1d3a5c7e9f0b2d";
constexpr char kOtherAppId[] = "7a2c4e6f8b1d3a5c7e9f0b2e";
// Text, because the start's settings take it as a string. It is far below kFailureMs, so the wait
// in FailureTexts outlasts the launch's own bound.
constexpr char kLaunchBoundMs[] = "8000";
// The bound, the slowest failing fetch of a loaded machine, and the engine's start.
constexpr int kFailureMs = 90000;

QString Fixture(const char* name) { return QStringLiteral(VELTOR_FIXTURES_DIR "/") + QLatin1String(name); }

// Binary mode keeps the bytes as they are, which PublishPacked needs when it reads a whole package
// back. A file that cannot be opened gives an empty text and no error, so the cases that edit a
// page first assert that the line they look for is there.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// The text without the zero-width spaces the failure page puts between its characters.
std::string Plain(const std::string& text) {
  std::string plain = text;
  // U+200B takes three bytes in UTF-8, hence the 3. An "a", the space and a "b" are five bytes:
  // the search gives 1, and erasing three bytes from there leaves "ab".
  for (size_t at = plain.find("\u200b"); at != std::string::npos; at = plain.find("\u200b")) plain.erase(at, 3);
  return plain;
}

// The command to the server is JSON, whose strings cannot hold arbitrary bytes, so a package sent
// inside it travels as Base64.
std::string Base64(const std::string& bytes) {
  return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

// The order matters in each test: damage the staged files, publish them, set a server rule if
// there is one, and only then start the applet. Packages are built from the stage at the moment of
// publishing, so a later change to it has no effect.
class StartFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<FakePlatformServer>();
    ASSERT_TRUE(server_->Start({QStringLiteral("--publish"), Fixture("one-page.publish")}))
        << server_->Error().toStdString();
    ASSERT_TRUE(dir_.isValid());
    stage_ = fs::path(dir_.path().toStdString()) / "stage";
    std::error_code error;
    // Each test damages a copy of its own, so the fixture's files stay whole for the next one. The
    // recursive option brings the page folders along, and a failure comes back in `error` instead
    // of as an exception.
    fs::copy(VELTOR_FIXTURE_STAGE_DIR "/one-page", stage_, fs::copy_options::recursive, error);
    ASSERT_FALSE(error) << error.message();
  }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value.
  std::vector<packer::PackageFile> Files() {
    std::vector<packer::PackageFile> files;
    std::string why;
    EXPECT_TRUE(packer::ListPackageFiles(stage_, &files, &why)) << why;
    return files;
  }

  // Publishes the staged applet as a zip package sealed for `sealed_for`.
  void PublishZip(const char* sealed_for = kAppId) {
    const fs::path output = fs::path(dir_.path().toStdString()) / "__APP__.vkpkg";
    std::string why;
    // The password is made from `sealed_for`, while Publish announces the applet as kAppId
    // whatever was passed. Any other id therefore gives a package that does not open with the
    // started applet's password.
    ASSERT_TRUE(packer::WriteZipPackage(Files(), output.string(),
                                        com::quandrel::veltor::util::ZipPackagePassword(sealed_for), &why))
        << why;
    Publish({{"name", "__APP__"}, {"pages", {"pages/index/index"}}, {"source", output.string()}});
  }

  // Publishes the staged applet as a packed package with `zeros` zero bytes behind it.
  void PublishPacked(int64_t zeros) {
    const fs::path output = fs::path(dir_.path().toStdString()) / "__APP__.vkpkgz";
    std::string why;
    ASSERT_TRUE(packer::WritePackedPackage(Files(), output.string(), &why)) << why;
    // Unlike the zip package, which is named by its path, this one goes inside the command:
    // compressed here together with the zeros and marked as already compressed.
    Publish({{"name", "__APP__"},
             {"pages", {"pages/index/index"}},
             {"data_b64", Base64(veltor_test::CompressWithZeros(ReadText(output), uint64_t(zeros)))},
             {"packed", true},
             {"precompressed", true}});
  }

  // An answer without "reply" counts as a refusal. The ASSERT leaves only this helper: the test is
  // marked as failed but its caller runs on.
  void Publish(const json& package) {
    const json reply = server_->Command({{"cmd", "applet"},
                                         {"appId", kAppId},
                                         {"name", "失败样例"},
                                         {"version", "1.0.0"},
                                         {"entryPagePath", "pages/index/index"},
                                         {"packages", {package}}});
    ASSERT_TRUE(reply.contains("reply")) << reply.dump();
  }

  // Starts the applet and waits for its failure page; the page's texts.
  std::vector<std::string> FailureTexts(RuntimeRun& run) {
    const QString port = RuntimeRun::FreePort();
    EXPECT_TRUE(run.Start(server_->Url(), {{"app_id", kAppId}},
                          {{"widget_debug_port", port.toStdString()}, {"launch_timeout", kLaunchBoundMs}}));
    const json shown = run.link().WaitFor("error_page_show", kFailureMs);
    EXPECT_TRUE(shown.is_object()) << run.Log().toStdString();
    // The empty list makes the comparison in ExpectFailurePage fail as well, without waiting for a
    // page that was never announced.
    if (!shown.is_object()) return {};
    // The message to the host does not prove that the page can be seen, so the widget tree is read
    // until the frame is there and visible.
    const WidgetTree tree = WindowProbe(port.toInt()).WaitFor([](const WidgetTree& t) {
      const Widget* page = t.Named("FailFrame");
      return page != nullptr && page->visible();
    });
    EXPECT_FALSE(tree.empty()) << "no failure page";
    std::vector<std::string> texts;
    if (const Widget* page = tree.Named("FailFrame")) {
      for (const Widget* label : tree.Under(*page, [](const Widget& w) { return w.visible() && !w.text().empty(); })) {
        // The close button's caption is no part of the failure, so it is left out. What remains
        // should be two texts, the title and then the content.
        if (label->name() != "failCloseButton") texts.push_back(Plain(label->text()));
      }
    }
    return texts;
  }

  void ExpectFailurePage(const char* title, const char* content) {
    RuntimeRun run;
    const std::vector<std::string> texts = FailureTexts(run);
    // Compares the whole list, so a further visible label, a missing one or a swapped order fails
    // too.
    EXPECT_EQ(texts, (std::vector<std::string>{title, content})) << run.Log().toStdString();
    for (const std::string& text : texts) {
      EXPECT_EQ(text.find("sign="), std::string::npos) << text;
      EXPECT_EQ(text.find("127.0.0.1"), std::string::npos) << text;
    }
    // The host never hears that a page is there.
    EXPECT_TRUE(run.link().First("dom_ready").is_null()) << run.Log().toStdString();
    EXPECT_EQ(run.Quit(SIGTERM), 0);
    // Asked again after the quit, because a late page could still have reported itself between the
    // first look and the end of the program.
    EXPECT_TRUE(run.link().First("dom_ready").is_null());
  }

  std::unique_ptr<FakePlatformServer> server_;
  // Holds the stage and the packages, and deletes them with the fixture.
  QTemporaryDir dir_;
  fs::path stage_;
};

// ---- the applet's own faults

struct AppletFault {
  // Becomes part of the test's name, so it may hold letters and digits only.
  const char* name;
  // Null leaves the staged files as they are; the fault then lies in the seal alone.
  std::function<void(const fs::path& stage)> apply;
  const char* sealed_for;
  const char* title;
  const char* content;
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring that base in a second time.
class AppletFaults : public StartFailures, public ::testing::WithParamInterface<AppletFault> {};

TEST_P(AppletFaults, EndWithTheFailurePageAndNeverDomReady) {
  const AppletFault& c = GetParam();
  // Calling an empty std::function throws, hence the test before the call. The change must come
  // before PublishZip, which reads the stage.
  if (c.apply) c.apply(stage_);
  PublishZip(c.sealed_for);
  ExpectFailurePage(c.title, c.content);
}

const char kTimedOut[] = "小程序启动超时，请重试(9000)";

// Three of these faults are recognised and get a text of their own. The two that merely leave a
// page or the service silent are ended by the launch's bound and share kTimedOut.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppletFaults,
    ::testing::Values(
        AppletFault{"AppJsonThatIsNoJson",
                    [](const fs::path& stage) { ASSERT_TRUE(WriteText(stage / "app.json", "{\"pages\": [")); }, kAppId,
                    "加载小程序失败", "小程序配置文件无效(9000)"},
        AppletFault{"PagesWithoutTheBaseLibrary",
                    [](const fs::path& stage) {
                      std::string page = ReadText(stage / "pages/index/index.html");
                      const size_t line = page.find("<script>document.write(");
                      ASSERT_NE(line, std::string::npos);
                      // Erases up to the line break but not the break itself: with the tag at 40
                      // and the break at 100, 60 characters go and an empty line stays.
                      page.erase(line, page.find('\n', line) - line);
                      ASSERT_TRUE(WriteText(stage / "pages/index/index.html", page));
                    },
                    kAppId, "加载小程序失败", kTimedOut},
        AppletFault{"NoServicePage", [](const fs::path& stage) { fs::remove(stage / "service.html"); }, kAppId,
                    "小程序不可用", "页面不存在(9000)"},
        AppletFault{"AServiceThatNeverStarts",
                    [](const fs::path& stage) {
                      // The service page stays in the package, unlike in NoServicePage, but
                      // without the script that starts it.
                      std::string page = ReadText(stage / "service.html");
                      const std::string start = "<script src=\"sample_start.js\"></script>\n";
                      ASSERT_NE(page.find(start), std::string::npos);
                      page.erase(page.find(start), start.size());
                      ASSERT_TRUE(WriteText(stage / "service.html", page));
                    },
                    kAppId, "加载小程序失败", kTimedOut},
        AppletFault{"APackageSealedForAnotherApplet", nullptr, kOtherAppId, "小程序包打开失败",
                    "小程序包打开失败(12020)"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a server that misbehaves

struct ServerFault {
  const char* name;
  // Null means no rule: the server behaves, and the fault is in the package itself.
  json match;
  json action;
  int64_t zeros;  // behind the package (packed); -1: the zip package as staged
  const char* title;
  const char* content;
};

class ServerFaults : public StartFailures, public ::testing::WithParamInterface<ServerFault> {};

TEST_P(ServerFaults, EndWithTheFailurePageAndNeverDomReady) {
  const ServerFault& c = GetParam();
  // Zero would also choose the packed form; only a negative value means the zip package. The one
  // packed case asks for 256 << 20, which is 268435456 bytes.
  if (c.zeros >= 0) {
    PublishPacked(c.zeros);
  } else {
    PublishZip();
  }
  if (!c.match.is_null()) server_->Rule(c.match, c.action);
  ExpectFailurePage(c.title, c.content);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerFaults,
    ::testing::Values(
        ServerFault{"AppletInformationWithoutEnd", {{"endpoint", "gray-release"}}, {{"endless", true}, {"body", "[0,"}},
                    -1, "加载小程序失败", "服务器返回数据异常(12002)"},
        // A quarter gigabyte of zeros behind the package, a few kilobytes as sent.
        ServerFault{"APackageThatExpandsWithoutEnd", nullptr, nullptr, int64_t(256) << 20, "小程序打开失败",
                    "下载小程序包出现异常，请重试(10000)"},
        ServerFault{"BaseLibraryRequestDropped", {{"endpoint", "latest-basic-pack"}}, {{"drop", true}}, -1,
                    "服务不可用", "服务暂时不可用，请稍后重试(29999)"},
        ServerFault{"BaseLibraryAnswerWithoutAPackage", {{"endpoint", "latest-basic-pack"}},
                    {{"json", {{"errcode", "OK"}, {"data", {{"version", "3.0.0"}, {"desc", ""}}}}}}, -1,
                    "加载小程序失败", "服务器返回数据异常(12002)"},
        ServerFault{"ACodeTheTableLacks", {{"endpoint", "gray-release"}},
                    {{"status", 400}, {"json", {{"errcode", "X_RAW_CODE"}, {"error", "raw server text"}}}}, -1,
                    "加载小程序失败", "服务暂时不可用，请稍后重试(9000)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Must exist before the tests run, since Qt's event loop needs it. A core application is enough:
  // the widgets looked at belong to the started program and are read through its debug port.
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
