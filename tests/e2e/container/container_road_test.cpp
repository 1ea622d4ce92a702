// The sample container end to end: the container program drives the real SDK library, which
// starts the real runtime against the stand-in platform server on the container's fixed
// loopback address with the samples published. The pages are seen through the runtime's
// debugging port (found in its log); the container's output and status are its own records.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

#include "container_settings.h"
#include "dev_tools.h"
#include "event_waits.h"
#include "fake_platform_server.h"
#include "runtime_processes.h"
#include "sample_page.h"
#include "temp_dir.h"

namespace veltor_test {
namespace {

namespace fs = std::filesystem;
namespace settings = com::quandrel::veltor::container;
using com::quandrel::veltor::test::FakePlatformServer;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr int kWaitMs = 90000;
const QString kService = QStringLiteral("service.html");

// The stand-in server on the container's fixed address, serving the sample store.
bool StartSampleServer(FakePlatformServer* server) {
  const int port = QUrl(QString::fromLatin1(settings::kSampleServer)).port();
  return server->Start({QStringLiteral("--port"), QString::number(port), QStringLiteral("--publish"),
                        QStringLiteral(VELTOR_FIXTURES_DIR "/samples.publish"), QStringLiteral("--sdk-key"),
                        QString::fromLatin1(settings::kSampleAppKey), QStringLiteral("--secret"),
                        QString::fromLatin1(settings::kSampleAppSecret)});
}

// One container run in a private folder (its HOME, data folder and working folder), with its
// standard input held open until a key is pressed.
class Container {
 public:
  Container(const QStringList& arguments, const QStringList& environment) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), Folder());
    env.insert(QStringLiteral("XDG_DATA_HOME"), Folder());
    env.insert(QStringLiteral("VELTOR_EXE_PATH"), QStringLiteral(VELTOR_BUNDLE));
    env.remove(QStringLiteral("VELTOR_APP_SECRET"));
    for (const QString& entry : environment) env.insert(entry.section('=', 0, 0), entry.section('=', 1));
    process_.setProcessEnvironment(env);
    process_.setWorkingDirectory(Folder());
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(VELTOR_CONTAINER_PATH), arguments);
    process_.waitForStarted();
  }
  ~Container() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished();
    }
  }

  QString Folder() const { return QString::fromStdString(folder_.path()); }
  std::string DataRoot() const { return folder_.path() + "/VelTor"; }
  pid_t Pid() const { return static_cast<pid_t>(process_.processId()); }

  // Waits until the output holds `text`.
  bool WaitForOutput(const QByteArray& text, int timeout_ms = kWaitMs) {
    QDeadlineTimer deadline(timeout_ms);
    while (!Output().contains(text)) {
      if (deadline.hasExpired() || process_.state() != QProcess::Running) return false;
      process_.waitForReadyRead(static_cast<int>(qMin<qint64>(1000, deadline.remainingTime() + 1)));
    }
    return true;
  }
  QByteArray Output() {
    output_ += process_.readAllStandardOutput();
    return output_;
  }
  void PressKey() {
    process_.write("\n");
    process_.waitForBytesWritten();
  }
  // The exit status once it has ended by itself; -1 when it did not end in time.
  int WaitForExit(int timeout_ms = 60000) {
    if (!process_.waitForFinished(timeout_ms) || process_.exitStatus() != QProcess::NormalExit) return -1;
    Output();
    return process_.exitCode();
  }

  // The runtimes the container spawned.
  std::vector<pid_t> Runtimes() const {
    return ChildrenRunning(Pid(), fs::canonical(VELTOR_RUNTIME_PROGRAM));
  }

 private:
  TempDir folder_;
  QProcess process_;
  QByteArray output_;
};

// The debugging port of the runtime that shows a page of `applet` (the pages' "data-applet"),
// with the address of that page; each runtime logs its port when its engine starts.
struct AppletPage {
  QString port;
  QString url;
};
AppletPage FindAppletPage(const Container& container, const std::string& applet) {
  const QRegularExpression logged(QStringLiteral("cef remote_debugging_port:\\s+(\\d+)"));
  QDeadlineTimer deadline(kWaitMs);
  while (!deadline.hasExpired()) {
    std::set<QString> ports;
    auto match = logged.globalMatch(QString::fromStdString(AllLogs(container.DataRoot())));
    while (match.hasNext()) ports.insert(match.next().captured(1));
    for (const QString& port : ports) {
      const QString url = FindSamplePage(DevTools(port), applet, 0, false);
      if (!url.isEmpty()) return {port, url};
    }
    QDeadlineTimer pause(500);
    while (!pause.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
  }
  return {};
}

// Runs a route or host API call from the applet's service; returns its answer object.
json ServiceCall(const DevTools& dev_tools, const std::string& api, const json& params) {
  static int calls = 0;
  const int n = ++calls;
  dev_tools.Evaluate(kService, QStringLiteral("window.__answers = window.__answers || {}; ServiceJSBridge.call(%1, %2)"
                                              ".then(r => { window.__answers[%3] = r; }); true")
                                   .arg(QString::fromStdString(json(api).dump()), QString::fromStdString(params.dump()))
                                   .arg(n));
  const QString answer = QStringLiteral("window.__answers[%1]").arg(n);
  if (!dev_tools.WaitUntil(kService, QStringLiteral("window.__answers && ") + answer, kWaitMs)) return nullptr;
  return dev_tools.Evaluate(kService, answer);
}

// Runs a step of a sample page through the debugging port; returns its result.
json RunStep(const DevTools& dev_tools, const QString& page, const std::string& step) {
  const QString name = QString::fromStdString(json(step).dump());
  dev_tools.Evaluate(page, QStringLiteral("delete SampleSteps.results[%1]; SampleSteps.run(%1); true").arg(name));
  const QString result = QStringLiteral("SampleSteps.results[%1]").arg(name);
  if (!dev_tools.WaitUntil(page, result, kWaitMs)) return nullptr;
  return dev_tools.Evaluate(page, result);
}

// The applet closes itself, as its window's close would; after the evaluation has answered,
// since the close ends the page that runs it.
void CloseApplet(const DevTools& dev_tools) {
  dev_tools.Evaluate(kService, QStringLiteral("setTimeout(() => ServiceJSBridge.call('exitMiniProgram', {}), 0); true"));
}

int PageWidth(const DevTools& dev_tools, const QString& page) {
  return dev_tools.Evaluate(page, QStringLiteral("window.innerWidth")).get<int>();
}

// Waits until the page's width differs from `before`; the new width, or `before`.
int WaitForNewWidth(const DevTools& dev_tools, const QString& page, int before) {
  dev_tools.WaitUntil(page, QStringLiteral("window.innerWidth !== %1").arg(before), 30000);
  return PageWidth(dev_tools, page);
}

class ContainerRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // The runtimes become this process's children once their container has ended, so that
    // their ends can be awaited here; whatever of them is left ends with the case.
    ASSERT_TRUE(orphans_.adopting());
    ASSERT_TRUE(StartSampleServer(&server_)) << server_.Error().toStdString();
  }

  // Each runtime of the ended container ends by itself once its link has closed.
  static void ExpectRuntimesEnd(const std::vector<pid_t>& runtimes) {
    for (pid_t pid : runtimes) {
      EXPECT_TRUE(WaitForProcessEnd(pid, 30s)) << pid;
      ::kill(pid, SIGKILL);
    }
  }

  OrphanGuard orphans_;  // goes after the server, whose own end is awaited first
  FakePlatformServer server_;
};

TEST_F(ContainerRoad, TerminalModeShowsTheWebViewApiAndEndsOnAKey) {
  Container container({QStringLiteral("--remote-debug")}, {});
  const AppletPage home = FindAppletPage(container, "tabbed");
  ASSERT_FALSE(home.port.isEmpty()) << container.Output().toStdString() << AllLogs(container.DataRoot());
  const DevTools dev_tools(home.port);
  // The web tab embeds the server's loopback page, which calls the host's web-view API.
  EXPECT_EQ(ServiceCall(dev_tools, "switchTab", {{"url", "/pages/web/index"}}).value("errMsg", ""), "switchTab:ok ");
  // (The host's answer does not reach the page yet: see MainRoadFaults in the host tests.)
  EXPECT_TRUE(container.WaitForOutput("webview_test\n")) << container.Output().toStdString();

  const std::vector<pid_t> runtimes = container.Runtimes();
  ASSERT_FALSE(runtimes.empty());
  container.PressKey();
  EXPECT_EQ(container.WaitForExit(), 0) << container.Output().toStdString();
  ExpectRuntimesEnd(runtimes);
}

// The KVX mode with the debugging port asked for, so that the page's buttons can be pressed.
TEST_F(ContainerRoad, FramesetSwapsAndStretchesThenClosingEndsIt) {
  Container container({QStringLiteral("--remote-debug"), QStringLiteral("kvx"), QStringLiteral("frameset")}, {});
  const AppletPage nav = FindAppletPage(container, "frameset");
  ASSERT_FALSE(nav.port.isEmpty()) << AllLogs(container.DataRoot());
  const DevTools dev_tools(nav.port);

  // The tab page's column starts with 60 parts of 100 (the main column has "mainStretch" 40).
  const int first = PageWidth(dev_tools, nav.url);
  // The page asks the host, which asks the runtime to give the main column 60 parts.
  EXPECT_EQ(RunStep(dev_tools, nav.url, "stretch"), (json{{"ok", true}, {"detail", "frameset_stretch:ok "}}));
  const int stretched = WaitForNewWidth(dev_tools, nav.url, first);
  EXPECT_LT(stretched, first);
  EXPECT_NEAR(stretched * 60.0 / 40.0, first, 4.0) << first << " " << stretched;
  // Swapped, each column takes the other's grid cell with the cell's share: 60 parts again.
  EXPECT_EQ(RunStep(dev_tools, nav.url, "swap"), (json{{"ok", true}, {"detail", "frameset_swap:ok "}}));
  const int swapped = WaitForNewWidth(dev_tools, nav.url, stretched);
  EXPECT_NEAR(swapped, first, 2) << first << " " << swapped;
  const std::string sdk_log = AllLogs(container.DataRoot());
  EXPECT_NE(sdk_log.find("client call FrameSetSwap"), std::string::npos);

  // The applet closes itself: lifecycle 2 ends the container with status 0.
  const std::vector<pid_t> runtimes = container.Runtimes();
  CloseApplet(dev_tools);
  EXPECT_EQ(container.WaitForExit(), 0) << container.Output().toStdString();
  ExpectRuntimesEnd(runtimes);
}

TEST_F(ContainerRoad, CustomModeTakesTheSecretFromTheEnvironmentAndEndsWhenTheAppletCloses) {
  // The store's credentials are given as in a real set-up: the key on the command line, the
  // secret ("-") from the environment.
  const QString secret = QString::fromLatin1(settings::kSampleAppSecret);
  Container container({QStringLiteral("--remote-debug"), QString::fromLatin1(settings::kSampleAppKey),
                       QStringLiteral("-"), QString::fromLatin1(settings::kSampleServer),
                       QString::fromLatin1(settings::kIdOnePage), QStringLiteral(VELTOR_BUNDLE)},
                      {QStringLiteral("VELTOR_APP_SECRET=") + secret});
  const AppletPage page = FindAppletPage(container, "one-page");
  ASSERT_FALSE(page.port.isEmpty()) << container.Output().toStdString() << AllLogs(container.DataRoot());
  const DevTools dev_tools(page.port);

  // The secret stands on no command line of the container or its runtimes, and in no log.
  const std::vector<pid_t> runtimes = container.Runtimes();
  ASSERT_FALSE(runtimes.empty());
  std::vector<pid_t> processes = runtimes;
  processes.push_back(container.Pid());
  for (pid_t pid : processes) {
    EXPECT_EQ(ReadFile("/proc/" + std::to_string(pid) + "/cmdline").find(secret.toStdString()), std::string::npos) << pid;
  }
  EXPECT_EQ(AllLogs(container.DataRoot()).find(secret.toStdString()), std::string::npos);

  // Registered before the start, the lifecycle handler ends the container when the applet
  // closes.
  CloseApplet(dev_tools);
  EXPECT_EQ(container.WaitForExit(), 0) << container.Output().toStdString();
  EXPECT_FALSE(container.Output().contains(secret.toUtf8()));
  ExpectRuntimesEnd(runtimes);
}

}  // namespace
}  // namespace veltor_test

namespace {

// The container speaks to the sample server at its fixed address. Where the test may (as
// root), it takes a network of its own, with just its loopback up, so that other runs on the
// machine (another copy of the suite, a sample someone runs) never hold that port; the
// display and the library's socket are files, which every network reaches. Done before any
// thread starts, as a network can only be left by a process of one thread.
void TakeANetworkOfItsOwn() {
  if (::geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0) return;
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return;
  ifreq request{};
  std::snprintf(request.ifr_name, sizeof(request.ifr_name), "lo");
  if (::ioctl(fd, SIOCGIFFLAGS, &request) == 0) {
    request.ifr_flags = short(request.ifr_flags | IFF_UP | IFF_RUNNING);
    ::ioctl(fd, SIOCSIFFLAGS, &request);
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  TakeANetworkOfItsOwn();
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
