/*
 * Checks what is settled before a runtime is started: which applet ids are accepted, how
 * identifies are formed, what reaches the command line and the environment, how a parameter file
 * is written and which bundle is chosen. The plain tests call the functions directly on values in
 * memory or in a temporary folder. The bundle tests share a fixture that moves the process into a
 * fresh folder, because the lookup also searches the working folder.
 */
#include "start_params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <filesystem>

#include "runtime_launcher.h"
#include "veltor_wrapper.h"
#include "temp_dir.h"

namespace {

using namespace com::quandrel::veltor::wrapper;
using nlohmann::json;

// An applet id is one safe path component by the rule the runtime applies too; the empty id
// of a pre-start or a QR-code start passes.
TEST(SafeAppIds, EmptyOrOneSafePathComponent) {
  // Leading dots alone do not disqualify an id: "..hidden" is an ordinary name, while ".." in the
  // next list is the parent folder.
  for (const std::string& safe : {std::string(), std::string("vtapp1234567890ab"), std::string("..hidden")}) {
    EXPECT_TRUE(IsSafeAppId(safe)) << safe;
  }
  for (const std::string& unsafe : {std::string("../../etc/passwd"), std::string(".."), std::string("tab\there")}) {
    EXPECT_FALSE(IsSafeAppId(unsafe)) << unsafe;
  }
}

TEST(Identify, FormsOfEachStart) {
  const std::string applet = AppletIdentify("vtapp1234567890ab");
  EXPECT_EQ(applet.size(), 32u);
  EXPECT_EQ(applet, AppletIdentify("vtapp1234567890ab"));
  const std::string first = QrCodeIdentify("short", 7);
  const std::string second = QrCodeIdentify("short", 8);
  // These 33 characters are a 32-character part and the underscore. They are equal for the same
  // text, so only the counter keeps two starts apart: from position 32 on, the first one reads
  // "_7".
  EXPECT_EQ(first.substr(0, 33), second.substr(0, 33));
  EXPECT_EQ(first.substr(32), "_7");
  EXPECT_EQ(PendingIdentify(12), "pending_12");
  EXPECT_EQ(HelperIdentify(3), DigestPrefix("helper_process_") + "_3");
  for (const std::string& identify : {applet, first, PendingIdentify(1), HelperIdentify(2)}) {
    EXPECT_TRUE(IsPlainIdentify(identify)) << identify;
  }
  EXPECT_FALSE(IsPlainIdentify("../x"));
  EXPECT_FALSE(IsPlainIdentify(""));
}

TEST(CommandLine, SecretsStayOffAndSandboxSwitchesFollowTheSetting) {
  const json start{{"secret", "s"}, {"sdk_key", "k"}, {"app_id", "a"}};
  EXPECT_EQ(CommandLineStartJson(start), (json{{"app_id", "a"}}));
  struct Case {
    json start;
    std::size_t arguments;
  };
  // The sandbox setting adds two arguments unless it is absent or exactly "1". The value "11"
  // would slip through a comparison of the first character only, and "true" does not count as "1".
  for (const Case& c : {Case{json::object(), 2}, Case{{{"enable_sandbox", "1"}}, 2}, Case{{{"enable_sandbox", "0"}}, 4},
                        Case{{{"enable_sandbox", "true"}}, 4}, Case{{{"enable_sandbox", "11"}}, 4}}) {
    EXPECT_EQ(RuntimeArguments("/b/VelTor", "sealed", c.start).size(), c.arguments) << c.start.dump();
  }
}

TEST(Environment, OnlyTheAllowedVariablesReachTheRuntime) {
  std::vector<std::string> entries{"DISPLAY=:0", "XAUTHORITY=/x", "XDG_DATA_HOME=/d", "LC_ALL=C",
                                   "QT_QPA_PLATFORM=xcb", "QTWEBENGINE_CHROMIUM_FLAGS=--x", "HOME=/h",
                                   "VELTOR_DEBUG=TRACE", "LD_PRELOAD=/evil.so", "PATH=/bin", "SECRET_TOKEN=1",
                                   "QTX=1", "NOEQUALS"};
  std::vector<char*> pointers;
  // The pointers lead into the strings of entries, so that vector must not change from here on.
  // The closing null marks the end of the list, as in environ.
  for (auto& entry : entries) pointers.push_back(entry.data());
  pointers.push_back(nullptr);
  // The order of the input is kept. "QTX=1" shows that starting with QT is not enough, and an
  // entry without an equals sign is dropped.
  EXPECT_EQ(AllowedEnvironment(pointers.data()),
            (std::vector<std::string>{"DISPLAY=:0", "XAUTHORITY=/x", "XDG_DATA_HOME=/d", "LC_ALL=C",
                                      "QT_QPA_PLATFORM=xcb", "QTWEBENGINE_CHROMIUM_FLAGS=--x", "HOME=/h"}));
}

TEST(ParameterFile, WrittenPrivateAndReplacedWhole) {
  veltor_test::TempDir dir;
  const std::string file = dir / "identify";
  ASSERT_TRUE(WritePrivateFileAtomically(file, "first, longer content"));
  // The second text is shorter on purpose: written over the first without truncation, it would
  // leave the old tail behind.
  ASSERT_TRUE(WritePrivateFileAtomically(file, "second"));
  EXPECT_EQ(veltor_test::ReadFile(file), "second");
  EXPECT_EQ(veltor_test::FileMode(file), 0600u);
  // A missing folder is reported as a failure.
  EXPECT_FALSE(WritePrivateFileAtomically(dir / "missing/identify", "x"));
}

}  // namespace

namespace {

// Runs with the working folder set to a fresh folder holding the given bundles.
class BundleLookup : public ::testing::Test {
 protected:
  // The working folder belongs to the whole process, so the old one is kept here and restored in
  // TearDown, which runs before dir_ is destroyed.
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  std::string Make(const std::string& name) {
    std::filesystem::create_directories(dir_ / name);
    return dir_ / name;
  }
  // Starts from a config with the three required fields filled; extra adds keys or replaces them,
  // so a test names only what it changes. The result is 0 or an error code, and the chosen path
  // arrives in bundle.
  static int Lookup(const json& extra, std::string& bundle) {
    json config{{"appkey", "k"}, {"secret", "s"}, {"domain", "d"}};
    config.update(extra);
    return ValidateParam(config, bundle);
  }

  veltor_test::TempDir dir_;
  std::filesystem::path previous_;
};

TEST_F(BundleLookup, ConfiguredPathFirst) {
  const std::string configured = Make("elsewhere/Custom.app");
  Make("VelTor.app");
  std::string bundle;
  EXPECT_EQ(Lookup({{"exe_path", configured}}, bundle), 0);
  EXPECT_EQ(bundle, configured);
}

TEST_F(BundleLookup, WorkingFolderZovBundleBeforeVelTorBundle) {
  const std::string zov = Make("zov.app");
  Make("VelTor.app");
  std::string bundle;
  EXPECT_EQ(Lookup(json::object(), bundle), 0);
  // The bundle is found through the working folder, yet it comes back as a full path.
  EXPECT_EQ(bundle, zov);
}

TEST_F(BundleLookup, MissingConfiguredPathFallsBackToVelTorBundle) {
  const std::string veltor = Make("VelTor.app");
  std::string bundle;
  // Nothing exists at the configured path, which is what allows the fallback; a path that exists
  // but is no bundle is an error instead.
  EXPECT_EQ(Lookup({{"exe_path", dir_ / "gone.app"}}, bundle), 0);
  EXPECT_EQ(bundle, veltor);
}

// The program inside a bundle given as "exe_path" is refused, even with a bundle to fall
// back to: the host named something, and it is not a bundle.
TEST_F(BundleLookup, ConfiguredFileIsRefusedNotReplaced) {
  Make("VelTor.app");
  const std::string program = Make("Custom.app/Contents/MacOS") + "/VelTor";
  veltor_test::WriteFile(program, "");
  std::string bundle;
  EXPECT_EQ(Lookup({{"exe_path", program}}, bundle), VELTOR_ERROR_EXE_NOT_FOUND);
}

TEST_F(BundleLookup, NoBundleAnywhere) {
  std::string bundle;
  EXPECT_EQ(Lookup(json::object(), bundle), VELTOR_ERROR_EXE_NOT_FOUND);
  std::string ignored;
  // There is still no bundle in the folder, so getting the field's own error shows that the fields
  // are checked before the lookup. The number 5 as appkey is treated like an empty one.
  EXPECT_EQ(Lookup({{"domain", ""}}, ignored), VELTOR_ERROR_DOMAIN_EMPTY);
  EXPECT_EQ(Lookup({{"secret", ""}}, ignored), VELTOR_ERROR_SECRET_EMPTY);
  EXPECT_EQ(Lookup({{"appkey", 5}}, ignored), VELTOR_ERROR_APPKEY_EMPTY);
}

}  // namespace
