// A page that calls a host API on the synchronous road holds the runtime's engine until the
// host answers (at most 30 s): the page keeps that contract. The applet's end does not wait
// behind it: the host's close, a quit signal and the loss of the link to the host each end
// the wait at once, and the runtime goes. One case per way, each in a process of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "dev_tools.h"
#include "event_waits.h"
#include "host_world.h"
#include "sample_page.h"

namespace veltor_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string kOnePage = VELTOR_SAMPLE_ID_ONE_PAGE;
constexpr char kHold[] = "sample_hold";  // a host API whose handler never answers

bool IsHoldCall(const json& event) { return event.value("api", "") == kHold; }

// Has the page call "sample_hold" on the synchronous road, from a timer (the evaluation
// itself must not be what waits), once per document. On a loaded machine an evaluation's
// answer may come too late for the debugging client, or the page may load anew, so the
// evaluation is made again until the host has the call (the mark keeps it to one call).
json AskToHold(HostWorld& world, const DevTools& dev_tools, const QString& page) {
  const QString ask = QStringLiteral("if (!window.__holdAsked) { window.__holdAsked = true; setTimeout(() => {"
                                     " window.__held = VelChatJSBridge.callSync('%1', {_sync: true}); }, 0); } true")
                          .arg(QString::fromLatin1(kHold));
  for (int attempt = 0; attempt < 6; ++attempt) {
    dev_tools.Evaluate(page, ask);
    const json call = world.events().WaitFor(IsHoldCall, 15s);
    if (!call.is_null()) return call;
  }
  return nullptr;
}

// Starts the one-page sample and has its page call "sample_hold" on the synchronous road;
// returns the runtime's pid once the host has the call, i.e. while the page waits.
pid_t StartWaitingPage(HostWorld& world) {
  world.ServeSampleApis();
  world.sdk().veltor_register_api(kVelTorAppletApi, kHold, RecordApi, &world.events());
  if (world.Init(json{{"preload_process_number", 0}}) != VELTOR_OK) return 0;
  const std::string port = world.Start(kOnePage);
  if (port.empty() || !world.WaitLifecycle(kLifecycleDomReady, kOnePage)) return 0;
  const DevTools dev_tools(QString::fromStdString(port));
  const QString page = FindSamplePage(dev_tools, "one-page", 60000, false);
  if (page.isEmpty()) return 0;
  if (AskToHold(world, dev_tools, page).is_null()) return 0;
  const std::optional<Runtime> runtime = world.RuntimeFor(kOnePage);
  return runtime ? runtime->pid : 0;
}

// The runtime's own account of the wait: ended by the close, not by its 30 s time-out. (How
// long the close took is no proof on a loaded machine; this record is.)
void ExpectWaitEndedByTheClose(const std::string& data_root, pid_t pid) {
  const std::string records = RuntimeRecords(data_root, pid);
  EXPECT_NE(records.find(std::string("sync custom api ") + kHold + " ended"), std::string::npos) << records;
  EXPECT_EQ(records.find(std::string("sync custom api ") + kHold + " timeout"), std::string::npos);
}

TEST(SyncWait, TheHostsCloseEndsAPagesWaitAtOnce) {
  HostWorld world;
  const pid_t pid = StartWaitingPage(world);
  ASSERT_GT(pid, 0) << world.Logs();
  ASSERT_EQ(world.sdk().veltor_close_applet_async(kOnePage.c_str(), RecordClose, &world.events()), VELTOR_OK);
  EXPECT_FALSE(world.events().WaitFor(Kind("closed"), 60s).is_null()) << world.Logs();
  EXPECT_TRUE(WaitForProcessEnd(pid, 60s));
  ExpectWaitEndedByTheClose(world.env().data_root(), pid);
}

TEST(SyncWait, AQuitSignalEndsAPagesWaitAtOnce) {
  HostWorld world;
  const pid_t pid = StartWaitingPage(world);
  ASSERT_GT(pid, 0) << world.Logs();
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_TRUE(WaitForProcessEnd(pid, 60s));
  EXPECT_TRUE(world.WaitLifecycle(kLifecycleClosed, kOnePage, 1, 30s)) << world.Logs();
  ExpectWaitEndedByTheClose(world.env().data_root(), pid);
}

// The host of the lost-link case: a child process that brings a page into the wait, prints
// "waiting <runtime pid> <data root>" and waits to be killed.
int RunWaitingHostChild() {
  HostWorld world;
  const pid_t pid = StartWaitingPage(world);
  if (pid <= 0) return 2;
  std::printf("waiting %d %s\n", static_cast<int>(pid), world.env().data_root().c_str());
  std::fflush(stdout);
  ::pause();
  return 0;
}

TEST(SyncWait, TheLossOfTheLinkEndsAPagesWaitAtOnce) {
  // What the child host started (its runtime, the runtime's engine processes, its stand-in
  // server) becomes this process's when the child host dies, and ends with this case.
  const OrphanGuard orphans;
  ASSERT_TRUE(orphans.adopting());
  QProcess host;
  host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  host.start(QStringLiteral("/proc/self/exe"), {QStringLiteral("--waiting-host-child")});
  ASSERT_TRUE(host.waitForStarted());
  QByteArray line;
  while (!line.startsWith("waiting") && (host.canReadLine() || host.waitForReadyRead(180000))) {
    if (host.canReadLine()) line = host.readLine();
  }
  if (!line.startsWith("waiting")) {
    host.kill();
    host.waitForFinished();
  }
  ASSERT_TRUE(line.startsWith("waiting")) << line.toStdString();
  std::istringstream fields(line.mid(7).toStdString());
  int pid = 0;
  std::string data_root;
  fields >> pid >> data_root;
  ASSERT_GT(pid, 0);

  ::kill(static_cast<pid_t>(host.processId()), SIGKILL);
  host.waitForFinished();
  EXPECT_TRUE(WaitForProcessEnd(pid, 60s));
  ExpectWaitEndedByTheClose(data_root, pid);
  // The killed host could not remove its own world: <root>/data/VelTor.
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(data_root).parent_path().parent_path(), ignored);
}

}  // namespace
}  // namespace veltor_test

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 2 && std::string(argv[1]) == "--waiting-host-child") return veltor_test::RunWaitingHostChild();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
