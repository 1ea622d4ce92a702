// The sample container's command line: the cases that end without a runtime.
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "container_run.h"
#include "container_settings.h"
#include "runtime_processes.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace settings = com::quandrel::veltor::container;
using nlohmann::json;
using veltor_test::RunContainer;
using veltor_test::TempDir;

constexpr char kFirstLine[] = "Press any key to exit...\n";
constexpr char kUsage[] =
    "Usage: VelTorContainer [--remote-debug] <mode> [options]\n"
    "  Modes:\n"
    "    terminal (default) - Run in terminal mode\n"
    "    kvx <app_key>      - Run KVX applet\n"
    "    <appkey> <secret> <domain> <appid> <exe_path> - Custom config\n"
    "  Options:\n"
    "    --remote-debug     - Open the debugging port (127.0.0.1) of the applets it starts;\n"
    "                         any local user can then drive their pages\n"
    "  A <secret> of \"-\" is read from VELTOR_APP_SECRET.\n"
    "\n";
constexpr char kSecret[] = "e4b0c21f9a7d5e3c";
constexpr char kAppId[] = "5d0e9a3c7f21b84e6a9c1d07";
constexpr char kWarning[] = "Warning: config.json does not hold a JSON object";

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The SDK library's log of a run whose data root is `folder`.
std::string SdkLog(const std::string& folder) {
  const std::string root = folder + "/VelTor";
  std::string text;
  DIR* dir = ::opendir(root.c_str());
  if (!dir) return text;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind("logs_", 0) == 0) text += veltor_test::ReadFile(root + "/" + name + "/wrapper.log");
  }
  ::closedir(dir);
  return text;
}

// A custom-mode start whose runtime cannot be found: the container configures the library,
// starts nothing and waits for the key that the test sends.
std::vector<std::string> CustomArguments(const std::string& folder, const std::string& secret) {
  return {"sample-key", secret, "http://127.0.0.1:9", kAppId, folder + "/no-bundle"};
}

// Bad arguments end the container at once with the usage (after the reason, where there is
// one to say) and a failed status, before any store is set up.
TEST(ContainerCliTest, BadArgumentsGiveTheUsageAndAFailedStatus) {
  struct Case {
    std::vector<std::string> arguments;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {{"help"}, ""},
      {{"key", "secret"}, ""},
      {{"key", "secret", "domain"}, ""},
      {{"key", "secret", "domain", "appid"}, ""},
      {{"kvx"}, "kvx needs a sample: onepage, tabbed"},
      {{"kvx", "no-such-sample"}, "Unknown sample no-such-sample; the samples: onepage, tabbed"},
      {{"--bogus"}, "Unknown option: --bogus"},
      {{"--remote-debug", "--verbose", "kvx", "onepage"}, "Unknown option: --verbose"},
      {{"--remote-debug", "key", "secret"}, ""},
  };
  for (const Case& c : cases) {
    TempDir folder;
    const auto run = RunContainer(folder.path(), c.arguments, {}, "");
    EXPECT_EQ(run.status, 2) << c.arguments.front();
    const size_t first = run.output.find(kFirstLine);
    ASSERT_NE(first, std::string::npos) << run.output;
    EXPECT_NE(run.output.find(c.reason, first), std::string::npos) << run.output;
    EXPECT_TRUE(EndsWith(run.output, kUsage)) << run.output;
    EXPECT_EQ(SdkLog(folder.path()).find("Initialize wrapper"), std::string::npos);
  }
}

TEST(ContainerCliTest, TerminalModeWithoutARuntimeEndsOnAKey) {
  TempDir folder;
  const auto run = RunContainer(folder.path(), {}, {}, "x\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(EndsWith(run.output, kFirstLine)) << run.output;
}

TEST(ContainerCliTest, DashSecretComesFromTheEnvironmentAndAnEmptyOneGivesTheUsage) {
  for (const std::vector<std::string>& environment :
       {std::vector<std::string>{}, std::vector<std::string>{"VELTOR_APP_SECRET="}}) {
    TempDir folder;
    const auto run = RunContainer(folder.path(), CustomArguments(folder.path(), "-"), environment, "x\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(EndsWith(run.output, kUsage)) << run.output;
    EXPECT_EQ(SdkLog(folder.path()).find("Initialize wrapper"), std::string::npos);
  }

  TempDir folder;
  const auto run = RunContainer(folder.path(), CustomArguments(folder.path(), "-"),
                                {std::string("VELTOR_APP_SECRET=") + kSecret}, "x\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output.find("Usage:"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(kSecret), std::string::npos);
  // The library took the store (it refuses one without a secret) and never wrote the secret.
  const std::string log = SdkLog(folder.path());
  EXPECT_NE(log.find("Initialize wrapper"), std::string::npos) << log;
  EXPECT_EQ(log.find(kSecret), std::string::npos);
  // The lifecycle handlers are in place before the start.
  const size_t registered = log.find("lifecycle handle type [2] added");
  ASSERT_NE(registered, std::string::npos) << log;
  // (init pre-starts a helper runtime, which logs a start too; the applet's start is the last)
  EXPECT_LT(registered, log.rfind("StartApplet exe_path: " + folder.path() + "/no-bundle"));
}

TEST(ContainerCliTest, ConfigFileThatIsNotAnObjectGivesAWarningAndNoParameters) {
  struct Case {
    const char* name;
    std::string content;  // empty: no config.json
    bool warns;
  };
  const std::vector<Case> cases = {
      {"object", R"({"window_width": "1280", "show_loading": "1"})", false},
      {"missing", "", false},
      {"array", "[1, 2]", true},
      {"number", "42", true},
      {"text", R"("window_width")", true},
      {"null", "null", true},
      {"not json", "window_width=1280", true},
      {"nested past the limit", std::string(600, '[') + std::string(600, ']'), true},
      {"object nested past the limit", R"({"a": )" + std::string(600, '[') + std::string(600, ']') + "}", true},
  };
  for (const Case& c : cases) {
    TempDir folder;
    if (!c.content.empty()) veltor_test::WriteFile(folder / "config.json", c.content);
    const auto run = RunContainer(folder.path(), CustomArguments(folder.path(), "plain-secret"), {}, "x\n");
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(run.output.find(kWarning) != std::string::npos, c.warns) << c.name << ": " << run.output;
  }
}

// A runtime bundle in `folder` whose program is the fake runtime. The applet's runtime notes
// the settings it was started with, reports its first page and then its failure page (so the
// library has handled the first page once that is logged); the helper runtime only serves.
std::string FakeBundle(const std::string& folder) {
  const std::string bundle = folder + "/fake/VelTor.app";
  fs::create_directories(bundle + "/Contents/MacOS");
  fs::create_directories(bundle + "/Contents/Resources/scripts");
  fs::create_symlink(VELTOR_FAKE_RUNTIME, bundle + "/Contents/MacOS/VelTor");
  const json applet = json::array({{{"op", "note_start"}},
                                    {{"op", "send"}, {"type", "dom_ready"}, {"data", json::object()}},
                                    {{"op", "send"}, {"type", "error_page_show"}, {"data", json::object()}}});
  veltor_test::WriteFile(bundle + "/Contents/Resources/scripts/default.json", applet.dump());
  for (const char* name : {"helper", "pending"}) {
    veltor_test::WriteFile(bundle + "/Contents/Resources/scripts/" + name + ".json", "[]");
  }
  return bundle;
}

// Waits (bounded) until the library's log of the run in `folder` holds `text`.
bool WaitForSdkLog(const std::string& folder, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (SdkLog(folder).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

constexpr char kFirstPageHandled[] = "client call OnIpcMessageErrorPageShow";

// The settings the applet's runtime was started with; null when it noted none.
json StartSettings(const std::string& bundle, const std::string& appid) {
  const std::string text = veltor_test::ReadFile(bundle + "/Contents/Resources/start_" + appid + ".json");
  return json::parse(text, nullptr, false);
}

// The browser engine's debugging port opens only when the command line asks for it, in each
// mode: any local user could drive the applet's pages through it.
TEST(ContainerCliTest, DebuggingOnlyWhenAsked) {
  struct Case {
    std::vector<std::string> arguments;  // without the runtime location, which custom mode adds
    const char* appid;
    bool debug;
  };
  const std::vector<Case> cases = {
      {{}, settings::kIdTabbed, false},
      {{"--remote-debug"}, settings::kIdTabbed, true},
      {{"kvx", "onepage"}, settings::kIdOnePage, false},
      {{"--remote-debug", "kvx", "onepage"}, settings::kIdOnePage, true},
      {{"sample-key", "plain-secret", "http://127.0.0.1:9", kAppId}, kAppId, false},
      {{"--remote-debug", "sample-key", "plain-secret", "http://127.0.0.1:9", kAppId}, kAppId, true},
  };
  for (const Case& c : cases) {
    veltor_test::OrphanGuard orphans;
    TempDir folder;
    const std::string bundle = FakeBundle(folder.path());
    std::vector<std::string> arguments = c.arguments;
    if (arguments.size() >= 4) arguments.push_back(bundle);
    const std::string name = arguments.empty() ? "terminal" : arguments.back();
    json settings;
    const auto run = RunContainer(folder.path(), arguments, {"VELTOR_EXE_PATH=" + bundle}, "x\n", 30000, [&] {
      if (WaitForSdkLog(folder.path(), kFirstPageHandled)) settings = StartSettings(bundle, c.appid);
    });
    EXPECT_EQ(run.status, 0) << name << ": " << run.output;
    ASSERT_TRUE(settings.is_object()) << name << ": " << SdkLog(folder.path());
    EXPECT_EQ(settings.value("remote_debug", ""), c.debug ? "1" : "") << name;
  }
}

// The library reads "preload_process_number" from the store's configuration, after the first
// page: custom mode sets it there, and no runtime is pre-started for a next applet.
TEST(ContainerCliTest, CustomModePreStartsNoRuntimeAfterTheFirstPage) {
  veltor_test::OrphanGuard orphans;
  TempDir folder;
  const std::string bundle = FakeBundle(folder.path());
  std::string log;
  const auto run = RunContainer(folder.path(), {"sample-key", "plain-secret", "http://127.0.0.1:9", kAppId, bundle},
                                {"VELTOR_DEBUG=1"}, "x\n", 30000, [&] {
                                  WaitForSdkLog(folder.path(), kFirstPageHandled);
                                  log = SdkLog(folder.path());
                                });
  EXPECT_EQ(run.status, 0) << run.output;
  ASSERT_NE(log.find(kFirstPageHandled), std::string::npos) << log;
  EXPECT_EQ(log.find("pending_"), std::string::npos) << log;
}

}  // namespace
