// The engine's start-up decisions that need no running engine: process types, the
// engine command line, the user agent, and the environment Prepare leaves behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include <vector>

#include "engine/engine_bootstrap.h"
#include "engine/engine_profile.h"
#include "engine/veltor_app.h"

namespace webview = com::quandrel::veltor::webview;
using webview::EngineBootstrap;
using webview::EngineSettings;
using webview::VelTorApp;

namespace {

// The arguments leave out the program name, which the test puts in front.
struct ProcessTypeCase {
  std::vector<const char*> args;
  VelTorApp::ProcessType expected;
};

class ProcessTypeTest : public ::testing::TestWithParam<ProcessTypeCase> {};

TEST_P(ProcessTypeTest, ReadsTheTypeSwitch) {
  std::vector<const char*> argv = GetParam().args;
  // GetProcessType gets the vector in the shape of main's argv, with the program path at index 0.
  argv.insert(argv.begin(), "/opt/VelTor.app/Contents/MacOS/VelTor");
  EXPECT_EQ(VelTorApp::GetProcessType(static_cast<int>(argv.size()), argv.data()), GetParam().expected);
}

// The switch may have one or two dashes, its value is case-sensitive, and the last one wins, so
// gpu-process followed by renderer is a renderer. An empty or missing value still marks a child
// process of another type. "--typeface" is a different switch, and nothing after a bare "--" is
// read.
INSTANTIATE_TEST_SUITE_P(
    Switches, ProcessTypeTest,
    ::testing::Values(ProcessTypeCase{{}, VelTorApp::kBrowserProcess},
                      ProcessTypeCase{{"U0VBTEVEVEVYVA==", "--no-sandbox"}, VelTorApp::kBrowserProcess},
                      ProcessTypeCase{{"--type=renderer"}, VelTorApp::kRendererProcess},
                      ProcessTypeCase{{"-type=renderer"}, VelTorApp::kRendererProcess},
                      ProcessTypeCase{{"--type=Renderer"}, VelTorApp::kOtherProcess},
                      ProcessTypeCase{{"--type=zygote", "--no-zygote-sandbox"}, VelTorApp::kOtherProcess},
                      ProcessTypeCase{{"--type="}, VelTorApp::kOtherProcess},
                      ProcessTypeCase{{"--type"}, VelTorApp::kOtherProcess},
                      ProcessTypeCase{{"--typeface=serif"}, VelTorApp::kBrowserProcess},
                      ProcessTypeCase{{"--", "--type=renderer"}, VelTorApp::kBrowserProcess},
                      ProcessTypeCase{{"--type=gpu-process", "--type=renderer"}, VelTorApp::kRendererProcess}));

TEST(ChromiumFlagsTest, CarriesTheEngineSwitchesButNotTheDesktopOnlyOnes) {
  // With no environment text and no arguments, a count of 0 and a null argv must be accepted, and
  // the result holds only the built-in switches.
  const QStringList flags = EngineBootstrap::ChromiumFlags(EngineSettings{}, {}, 0, nullptr);
  for (const char* expected :
       {"--allow-file-access-from-files", "--disable-spell-checking", "--disable-site-isolation-trials",
        "--enable-media-stream", "--disable-component-update", "--disable-breakpad",
        "--disable-background-networking", "--allow-pre-commit-input", "--disable-extensions",
        "--no-proxy-server", "--renderer-process-limit=1", "--autoplay-policy=no-user-gesture-required",
        "--disable-features=BlinkGenPropertyTrees,TranslateUI,site-per-process",
        "--disable-background-timer-throttling", "--disable-renderer-backgrounding", "--lang=zh-CN"}) {
    EXPECT_TRUE(flags.contains(QString::fromLatin1(expected))) << expected;
  }
  EXPECT_FALSE(flags.contains(QStringLiteral("--use-mock-keychain")));
  EXPECT_FALSE(flags.contains(QStringLiteral("--disable-remote-core-animation")));
  // Logging is switched on only when a log file is set, as the next test does.
  EXPECT_FALSE(flags.contains(QStringLiteral("--enable-logging")));
}

// Chromium uses the last value of a repeated switch. Both languages therefore stay in the list,
// and "--lang=en" from the environment wins because it stands behind "--lang=zh-CN".
TEST(ChromiumFlagsTest, EnvironmentAndCommandLineSwitchesFollowOursSoTheyWin) {
  EngineSettings settings;
  settings.log_file = QStringLiteral("/tmp/logs_2024_01_01/cef.log");
  // Of these arguments only "--no-sandbox" is passed on. The program name, the start text, the
  // switch with a space in it, the single-dash "-platform" and everything after "--" are left out.
  const char* argv[] = {"VelTor", "U0VBTEVE", "--no-sandbox", "--bad value", "-platform", "--",
                        "--after-end"};
  const QStringList flags =
      EngineBootstrap::ChromiumFlags(settings, QStringLiteral(" --disable-gpu  --lang=en "), 7, argv);
  // Makes sure the list is long enough for the last three entries to be taken from it.
  ASSERT_GE(flags.size(), 4);
  EXPECT_EQ(flags.mid(flags.size() - 3),
            (QStringList{QStringLiteral("--disable-gpu"), QStringLiteral("--lang=en"), QStringLiteral("--no-sandbox")}));
  EXPECT_LT(flags.indexOf(QStringLiteral("--lang=zh-CN")), flags.indexOf(QStringLiteral("--lang=en")));
  EXPECT_TRUE(flags.contains(QStringLiteral("--enable-logging")));
}

// Only the start's own setting opens the debugging port (Prepare), on the port it names: a
// switch of the environment or the command line would open one for anybody who can start the
// program, and would take the setting's place.
TEST(ChromiumFlagsTest, RemoteDebuggingSwitchesOfTheEnvironmentAndTheCommandLineAreDropped) {
  // The spellings vary on purpose: one, two and three dashes, upper case, and with or without a
  // value. Each must be recognised, whether it comes from here or from the environment text.
  const char* argv[] = {"VelTor", "U0VBTEVE", "--remote-debugging-port=9333", "-remote-debugging-address=0.0.0.0",
                        "--no-sandbox"};
  const QStringList flags = EngineBootstrap::ChromiumFlags(
      EngineSettings{},
      QStringLiteral("--remote-debugging-port=9222 --disable-gpu --remote-debugging-pipe --REMOTE-DEBUGGING-PORT=1"
                     " ---remote-debugging-socket-name=x --remote-allow-origins=*"),
      5, argv);
  for (const QString& flag : flags) {
    EXPECT_FALSE(flag.contains(QStringLiteral("remote-debugging"), Qt::CaseInsensitive)) << flag.toStdString();
  }
  // "--remote-allow-origins" stays, so the filter goes by the "remote-debugging" part of the name
  // and not by "remote" alone. The order is unchanged: environment first, then the command line.
  EXPECT_EQ(flags.mid(flags.size() - 3), (QStringList{QStringLiteral("--disable-gpu"),
                                                       QStringLiteral("--remote-allow-origins=*"),
                                                       QStringLiteral("--no-sandbox")}));
}

struct AgentCase {
  const char* agent;
  const char* product;
  const char* expected;
};

class UserAgentTest : public ::testing::TestWithParam<AgentCase> {};

// The product replaces the Chrome token up to the next space and leaves the QtWebEngine token
// alone. It is inserted literally: "\\1" and "$&" would come out changed if they were treated as
// regular expression references. An agent without a Chrome token is returned as it was.
TEST_P(UserAgentTest, ReplacesOnlyTheProductToken) {
  EXPECT_EQ(webview::EngineProfile::UserAgentWithProduct(QString::fromLatin1(GetParam().agent),
                                                         QString::fromLatin1(GetParam().product)),
            QString::fromLatin1(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Agents, UserAgentTest,
    ::testing::Values(
        AgentCase{"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) QtWebEngine/5.15.13 "
                  "Chrome/87.0.4280.144 Safari/537.36",
                  "VelTor/1.7.3",
                  "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) QtWebEngine/5.15.13 "
                  "VelTor/1.7.3 Safari/537.36"},
        AgentCase{"Agent Chrome/1.2 Safari", "P/\\1 $& \\0", "Agent P/\\1 $& \\0 Safari"},
        AgentCase{"Agent without a product", "P/1", "Agent without a product"}));

// Prepare works on the process environment, so one test holds all of its effects.
TEST(EnginePrepareTest, LeavesAMissingHelperAndUnaskedDebuggingOutAndLogsIntoTheFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Start from a known state: no helper path, a debugging address that has to disappear, and a
  // user switch that has to survive.
  qunsetenv("QTWEBENGINEPROCESS_PATH");
  qputenv("QTWEBENGINE_REMOTE_DEBUGGING", "0.0.0.0:9222");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");

  EngineSettings settings;
  // No such file is created in the folder, so the helper counts as missing and its variable must
  // stay unset.
  settings.browser_subprocess_path = dir.filePath(QStringLiteral("VelTor Helper"));
  settings.log_file = dir.filePath(QStringLiteral("cef.log"));

  // Prepare points standard error at the log file for the whole process. The old descriptor is
  // saved and put back before the first check, otherwise failure messages would end up in the log
  // and change its content.
  const int savedStderr = ::dup(STDERR_FILENO);
  const EngineBootstrap::Outcome outcome = EngineBootstrap::Prepare(settings, 0, nullptr);
  // Writes to the descriptor directly, as native engine code would, so the redirection is tested
  // below the level of Qt's logging. The text is 12 bytes long.
  const ssize_t written = ::write(STDERR_FILENO, "engine line\n", 12);
  ::dup2(savedStderr, STDERR_FILENO);
  ::close(savedStderr);

  EXPECT_EQ(written, 12);
  EXPECT_FALSE(outcome.helper_found);
  EXPECT_FALSE(qEnvironmentVariableIsSet("QTWEBENGINEPROCESS_PATH"));
  EXPECT_FALSE(qEnvironmentVariableIsSet("QTWEBENGINE_REMOTE_DEBUGGING"));
  // The leading space shows that other switches stand in front, with the user's own kept last.
  EXPECT_TRUE(qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").endsWith(QStringLiteral(" --disable-gpu")));
  // Chromium does not start its sandbox as root, so the expected value depends on who runs the
  // test.
  EXPECT_EQ(outcome.sandbox_disabled, ::geteuid() == 0);

  ASSERT_TRUE(outcome.log_redirected);
  QFile log(settings.log_file);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  // An exact match also shows that Prepare wrote nothing of its own into the file.
  EXPECT_EQ(log.readAll(), QByteArray("engine line\n"));
  // Neither the group nor other users may read the log.
  EXPECT_EQ(log.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

}  // namespace
