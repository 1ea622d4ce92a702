// The SDK as a host developer receives it. This build is installed into a temporary prefix;
// the minimal host is built against the install from a folder outside the tree, once with
// pkg-config and once with CMake; each build runs against the stand-in platform server and
// the one-page sample until the page's call of the host's API has come back, and is closed
// with Ctrl-C. Pages are looked into through the runtime's debugging port.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>

#include <filesystem>
#include <memory>
#include <sstream>

#include "dev_tools.h"
#include "event_waits.h"
#include "fake_platform_server.h"
#include "runtime_processes.h"
#include "runtime_run.h"
#include "sample_page.h"
#include "temp_dir.h"

namespace veltor_test {
namespace {

namespace fs = std::filesystem;
using com::quandrel::veltor::test::FakePlatformServer;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr int kWaitMs = 90000;

struct Outcome {
  int status = -1;  // -1: did not end in time, or crashed
  std::string output;
};

// Runs a command to its end (standard error joins its output), with `environment` added.
Outcome RunCommand(const QString& program, const QStringList& arguments, const QString& folder,
            const QStringList& environment = {}, int timeout_ms = 300000) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const QString& entry : environment) env.insert(entry.section('=', 0, 0), entry.section('=', 1));
  process.setProcessEnvironment(env);
  process.setWorkingDirectory(folder);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  Outcome outcome;
  if (process.waitForFinished(timeout_ms) && process.exitStatus() == QProcess::NormalExit) {
    outcome.status = process.exitCode();
  } else {
    process.kill();
    process.waitForFinished();
  }
  outcome.output = process.readAll().toStdString();
  return outcome;
}

Outcome Shell(const std::string& command, const std::string& folder, const QStringList& environment = {}) {
  return RunCommand(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromStdString(command)},
             QString::fromStdString(folder), environment);
}

// One run of a built minimal host in a private home and data folder.
class Host {
 public:
  Host(const std::string& program, const std::string& config, const std::string& appid, const std::string& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QString::fromStdString(home));
    env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(home));
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    process_.setProcessEnvironment(env);
    process_.setWorkingDirectory(QString::fromStdString(home));
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QString::fromStdString(program), {QString::fromStdString(config), QString::fromStdString(appid)});
    process_.waitForStarted();
  }
  ~Host() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished();
  }

  pid_t Pid() const { return static_cast<pid_t>(process_.processId()); }
  std::string Output() {
    output_ += process_.readAllStandardOutput().toStdString();
    return output_;
  }
  bool WaitForOutput(const std::string& text) {
    QDeadlineTimer deadline(kWaitMs);
    while (Output().find(text) == std::string::npos) {
      if (deadline.hasExpired() || process_.state() != QProcess::Running) return false;
      process_.waitForReadyRead(static_cast<int>(qMin<qint64>(1000, deadline.remainingTime() + 1)));
    }
    return true;
  }
  void Interrupt() { ::kill(Pid(), SIGINT); }
  // The exit status once it has ended by itself; -1 when it did not end in time.
  int WaitForExit() {
    if (!process_.waitForFinished(60000) || process_.exitStatus() != QProcess::NormalExit) return -1;
    Output();
    return process_.exitCode();
  }

 private:
  QProcess process_;
  std::string output_;
};

// The file the process `pid` has mapped whose name ends in `name`; empty when none.
std::string MappedFile(pid_t pid, const std::string& name) {
  std::istringstream maps(ReadFile("/proc/" + std::to_string(pid) + "/maps"));
  for (std::string line; std::getline(maps, line);) {
    const std::size_t slash = line.find('/');
    if (slash != std::string::npos && line.size() >= name.size() &&
        line.compare(line.size() - name.size(), name.size(), name) == 0) {
      return line.substr(slash);
    }
  }
  return std::string();
}

class InstalledSdk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Runtimes whose host ended become this process's children, so that they can be
    // awaited here and none outlives the test.
    orphans_ = std::make_unique<OrphanGuard>();
    ASSERT_TRUE(orphans_->adopting());
    work_ = std::make_unique<TempDir>();
    prefix_ = *work_ / "prefix";
    const Outcome install = RunCommand(QStringLiteral(VELTOR_CMAKE_COMMAND),
                                {QStringLiteral("--install"), QStringLiteral(VELTOR_BUILD_DIR), QStringLiteral("--prefix"),
                                 QString::fromStdString(prefix_)},
                                QString::fromStdString(work_->path()));
    ASSERT_EQ(install.status, 0) << install.output;
    program_ = fs::canonical(prefix_ + "/lib/veltor/VelTor.app/Contents/MacOS/VelTor");
    // The host developer's copy of the example, from the install, outside the source tree.
    const Outcome copy = Shell("cp -R '" + prefix_ + "/share/doc/veltor-sdk/examples/minimal_host' src", work_->path());
    ASSERT_EQ(copy.status, 0) << copy.output;
    server_ = std::make_unique<FakePlatformServer>();
    ASSERT_TRUE(server_->Start({QStringLiteral("--publish"), QStringLiteral(VELTOR_FIXTURES_DIR "/one-page.publish")}))
        << server_->Error().toStdString();
  }
  static void TearDownTestSuite() {
    { RuntimeGuard guard(program_); }
    server_.reset();
    work_.reset();
    orphans_.reset();
  }

  // The store configuration the host reads: the stand-in server, the installed bundle, and
  // the debugging port the test looks into the pages through.
  static std::string WriteConfig(const std::string& folder, const std::string& port) {
    const json config{{"appkey", "test-sdk-key"},      {"secret", "test-secret"},
                      {"domain", server_->Url().toStdString()}, {"exe_path", prefix_ + "/lib/veltor/VelTor.app"},
                      {"enable_sandbox", "0"},          {"preload_process_number", "0"},
                      {"remote_debug", "1"},            {"remote_debug_port", port}};
    WriteFile(folder + "/config.json", config.dump());
    return folder + "/config.json";
  }

  // Runs the host at `program` until the sample page's call of "host_echo" has its answer,
  // then closes it with Ctrl-C; every runtime it started ends.
  static void ServeTheSample(const std::string& program) {
    // Built against the development link, the host records the library's soname.
    const Outcome needed = Shell("readelf -d '" + program + "'", work_->path());
    EXPECT_NE(needed.output.find("Shared library: [libVelTorSDKWrapper.so.1]"), std::string::npos) << needed.output;
    const std::string home = *work_ / ("home-" + fs::path(program).parent_path().filename().string());
    fs::create_directories(home);
    const std::string port = RuntimeRun::FreePort().toStdString();
    const std::string appid = VELTOR_SAMPLE_ID_ONE_PAGE;
    Host host(program, WriteConfig(home, port), appid, home);
    ASSERT_TRUE(host.WaitForOutput("lifecycle dom_ready " + appid + "\n")) << host.Output() << AllLogs(home + "/VelTor");
    EXPECT_NE(host.Output().find("lifecycle started " + appid + "\n"), std::string::npos) << host.Output();
    // The host runs the installed library under its soname, which started the installed runtime.
    EXPECT_EQ(MappedFile(host.Pid(), "/libVelTorSDKWrapper.so.1"), prefix_ + "/lib/libVelTorSDKWrapper.so.1");
    const std::vector<pid_t> runtimes = ChildrenRunning(host.Pid(), fs::path(program_));
    EXPECT_EQ(runtimes.size(), 2u);  // the helper runtime and the applet's

    const DevTools dev_tools(QString::fromStdString(port));
    const QString page = FindSamplePage(dev_tools, "one-page", kWaitMs, false);
    ASSERT_FALSE(page.isEmpty()) << SamplePageStates(dev_tools);
    dev_tools.Evaluate(page, QStringLiteral("VelChatJSBridge.call('host_echo', {text: 'ping'})"
                                            ".then(r => { window.__echo = r; }); true"));
    ASSERT_TRUE(dev_tools.WaitUntil(page, QStringLiteral("!!window.__echo"), kWaitMs)) << host.Output();
    const json answer = dev_tools.Evaluate(page, QStringLiteral("window.__echo"));
    EXPECT_EQ(answer.value("host", ""), "minimal_host") << answer.dump();
    EXPECT_EQ(answer.value("echo", json::object()).value("text", ""), "ping") << answer.dump();
    EXPECT_NE(host.Output().find("api host_echo from " + appid + ": "), std::string::npos) << host.Output();

    host.Interrupt();
    EXPECT_EQ(host.WaitForExit(), 0) << host.Output();
    EXPECT_NE(host.Output().find("closed " + appid + " 0\n"), std::string::npos) << host.Output();
    for (pid_t runtime : runtimes) {
      EXPECT_TRUE(WaitForProcessEnd(runtime, 30s)) << runtime;
      ::waitpid(runtime, nullptr, 0);
    }
  }

  static std::unique_ptr<TempDir> work_;
  static std::string prefix_;
  static std::string program_;
  static std::unique_ptr<FakePlatformServer> server_;
  static std::unique_ptr<OrphanGuard> orphans_;
};

std::unique_ptr<TempDir> InstalledSdk::work_;
std::string InstalledSdk::prefix_;
std::string InstalledSdk::program_;
std::unique_ptr<FakePlatformServer> InstalledSdk::server_;
std::unique_ptr<OrphanGuard> InstalledSdk::orphans_;

TEST_F(InstalledSdk, PkgConfigFindsTheInstalledLibraryAndBundle) {
  const QStringList environment{QStringLiteral("PKG_CONFIG_PATH=") + QString::fromStdString(prefix_) +
                                QStringLiteral("/lib/pkgconfig")};
  const Outcome bundle = Shell(VELTOR_PKG_CONFIG " --variable=bundledir veltor-sdk", work_->path(), environment);
  ASSERT_EQ(bundle.status, 0) << bundle.output;
  EXPECT_EQ(bundle.output, prefix_ + "/lib/veltor/VelTor.app\n");
  fs::create_directories(*work_ / "pc");
  const Outcome build = Shell(VELTOR_C_COMPILER " -o pc/minimal_host src/minimal_host.c $(" VELTOR_PKG_CONFIG
                              " --cflags --libs veltor-sdk) -Wl,-rpath,$(" VELTOR_PKG_CONFIG
                              " --variable=libdir veltor-sdk)",
                              work_->path(), environment);
  ASSERT_EQ(build.status, 0) << build.output;
  ServeTheSample(*work_ / "pc/minimal_host");
}

TEST_F(InstalledSdk, CMakePackageBuildsTheExample) {
  const Outcome configure =
      RunCommand(QStringLiteral(VELTOR_CMAKE_COMMAND),
          {QStringLiteral("-S"), QStringLiteral("src"), QStringLiteral("-B"), QStringLiteral("cmake-build"),
           QStringLiteral("-DCMAKE_PREFIX_PATH=") + QString::fromStdString(prefix_)},
          QString::fromStdString(work_->path()));
  ASSERT_EQ(configure.status, 0) << configure.output;
  const Outcome build = RunCommand(QStringLiteral(VELTOR_CMAKE_COMMAND), {QStringLiteral("--build"), QStringLiteral("cmake-build")},
                            QString::fromStdString(work_->path()));
  ASSERT_EQ(build.status, 0) << build.output;
  ServeTheSample(*work_ / "cmake-build/minimal_host");
}

}  // namespace
}  // namespace veltor_test

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
