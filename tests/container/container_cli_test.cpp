// The sample container's command line: the cases that end without a runtime.
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "container_run.h"
#include "temp_dir.h"

namespace {

using veltor_test::RunContainer;
using veltor_test::TempDir;

constexpr char kFirstLine[] = "Press any key to exit...\n";
constexpr char kUsage[] =
    "Usage: VelTorContainer <mode> [options]\n"
    "  Modes:\n"
    "    terminal (default) - Run in terminal mode\n"
    "    kvx <app_key>      - Run KVX applet\n"
    "    <appkey> <secret> <domain> <appid> <exe_path> - Custom config\n"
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

TEST(ContainerCliTest, UsageTextForAnArgumentThatIsNoModeAndForTooFewArguments) {
  const std::vector<std::vector<std::string>> cases = {
      {"help"}, {"key", "secret"}, {"key", "secret", "domain"}, {"key", "secret", "domain", "appid"}};
  for (const auto& arguments : cases) {
    TempDir folder;
    const auto run = RunContainer(folder.path(), arguments, {}, "");
    EXPECT_EQ(run.status, 0) << arguments.size();
    EXPECT_TRUE(EndsWith(run.output, std::string(kFirstLine) + kUsage)) << run.output;
  }
}

TEST(ContainerCliTest, KvxWithoutOrWithAnUnknownNicknameEndsAfterTheFirstLine) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"kvx"}, {"kvx", "no-such-sample"}}) {
    TempDir folder;
    const auto run = RunContainer(folder.path(), arguments, {}, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(EndsWith(run.output, kFirstLine)) << run.output;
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
    EXPECT_EQ(run.status, 0);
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

}  // namespace
