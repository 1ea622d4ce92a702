// The host's roads through the real deliverables: the SDK library loaded by this test host,
// the runtime program from the real bundle, the stand-in platform server with the samples.
// Each case runs in a process of its own (the library keeps its state for the process's
// life); every wait is on an event (host callbacks, file changes, process ends).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <set>
#include <sstream>

#include "event_waits.h"
#include "host_world.h"
#include "temp_dir.h"

namespace veltor_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string kOnePage = VELTOR_SAMPLE_ID_ONE_PAGE;
const std::string kOnePageCopy = VELTOR_SAMPLE_ID_ONE_PAGE_COPY;
const std::string kTabbed = VELTOR_SAMPLE_ID_TABBED;

std::set<pid_t> Pids(const std::vector<Runtime>& runtimes) {
  std::set<pid_t> pids;
  for (const Runtime& runtime : runtimes) pids.insert(runtime.pid);
  return pids;
}

std::optional<Runtime> PendingRuntime(const HostWorld& world) {
  for (const Runtime& runtime : world.Runtimes()) {
    // A runtime that is just ending shows no start text any more.
    if (runtime.start.is_object() && runtime.start.value("app_id", "").rfind("pending_", 0) == 0) return runtime;
  }
  return std::nullopt;
}

TEST(HostRoads, APreStartedRuntimeTakesTheNextAppletWithoutANewProcess) {
  HostWorld world;
  ASSERT_EQ(world.Init(), VELTOR_OK);
  ASSERT_FALSE(world.Start(kOnePage).empty());
  ASSERT_TRUE(world.WaitLifecycle(kLifecycleDomReady, kOnePage)) << world.Logs();

  // The first page's dom_ready makes the library pre-start a runtime.
  ASSERT_TRUE(world.WaitPendingReady());
  const std::optional<Runtime> pending = PendingRuntime(world);
  ASSERT_TRUE(pending.has_value());
  const std::set<pid_t> before = Pids(world.Runtimes());

  ASSERT_FALSE(world.Start(kOnePageCopy).empty());
  ASSERT_TRUE(world.WaitLifecycle(kLifecycleStarted, kOnePageCopy)) << world.Logs();
  ASSERT_TRUE(world.WaitLifecycle(kLifecycleDomReady, kOnePageCopy)) << world.Logs();
  // The applet runs in the pre-started process: no process was spawned for it.
  std::set<pid_t> after = Pids(world.Runtimes());
  for (pid_t pid : before) EXPECT_TRUE(after.count(pid)) << pid;
  EXPECT_NE(world.Logs().find("StartApplet PendingStart success"), std::string::npos);
  EXPECT_EQ(world.sdk().veltor_is_applet_open(kOnePageCopy.c_str()), 1);
  EXPECT_TRUE(world.guard().QuitAll());
}

TEST(HostRoads, SetUpSpawnsTheHelperWhoseLinkAnswersTheBindList) {
  HostWorld world;
  ASSERT_EQ(world.Init(), VELTOR_OK);
  // The set-up handler fires once the helper-mode runtime has connected, and only once.
  ASSERT_TRUE(world.events().WaitForCount(Kind("sdk_lifecycle"), 1)) << world.Logs();
  ASSERT_EQ(world.sdk().veltor_applet_bind_list(HostWorld::kStore, "", 1, false, 1, 20, RecordResult, &world.events()),
            VELTOR_OK);
  const json answer = world.events().WaitFor(Kind("result"));
  ASSERT_TRUE(answer.is_object()) << world.Logs();
  EXPECT_TRUE(answer["data"].is_object()) << answer;
  EXPECT_EQ(world.events().Count(Kind("sdk_lifecycle")), 1u);
  EXPECT_TRUE(world.guard().QuitAll());
}

TEST(HostRoads, AKilledRuntimeEndsItsAppletAndTheAppletStartsAgain) {
  HostWorld world;
  ASSERT_EQ(world.Init(json{{"preload_process_number", 0}}), VELTOR_OK);
  ASSERT_FALSE(world.Start(kOnePage).empty());
  ASSERT_TRUE(world.WaitLifecycle(kLifecycleDomReady, kOnePage)) << world.Logs();
  const std::optional<Runtime> runtime = world.RuntimeFor(kOnePage);
  ASSERT_TRUE(runtime.has_value());

  ASSERT_EQ(::kill(runtime->pid, SIGKILL), 0);
  EXPECT_TRUE(world.WaitLifecycle(kLifecycleClosed, kOnePage, 1, 30s)) << world.Logs();
  EXPECT_EQ(world.sdk().veltor_is_applet_open(kOnePage.c_str()), 0);

  ASSERT_FALSE(world.Start(kOnePage).empty());
  EXPECT_TRUE(world.WaitLifecycle(kLifecycleDomReady, kOnePage, 2)) << world.Logs();
  const std::optional<Runtime> again = world.RuntimeFor(kOnePage);
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(again->pid, runtime->pid);
  EXPECT_TRUE(world.guard().QuitAll());
}

TEST(HostRoads, TwoAppletsStaySeparateAndClosingOneLeavesTheOther) {
  HostWorld world;
  ASSERT_EQ(world.Init(json{{"preload_process_number", 0}}), VELTOR_OK);
  ASSERT_FALSE(world.Start(kOnePage).empty());
  ASSERT_FALSE(world.Start(kTabbed).empty());
  ASSERT_TRUE(world.WaitLifecycle(kLifecycleDomReady, kOnePage)) << world.Logs();
  ASSERT_TRUE(world.WaitLifecycle(kLifecycleDomReady, kTabbed)) << world.Logs();
  const std::optional<Runtime> one = world.RuntimeFor(kOnePage);
  const std::optional<Runtime> tabbed = world.RuntimeFor(kTabbed);
  ASSERT_TRUE(one && tabbed);
  EXPECT_NE(one->pid, tabbed->pid);

  // The asynchronous close reports the link's end to its callback (the closed lifecycle
  // event is for closes the host did not ask for).
  EXPECT_EQ(world.sdk().veltor_close_applet_async(kOnePage.c_str(), RecordClose, &world.events()), VELTOR_OK);
  const json closed = world.events().WaitFor(Kind("closed"));
  EXPECT_EQ(closed, (json{{"kind", "closed"}, {"appid", kOnePage}, {"result", 0}})) << world.Logs();
  EXPECT_TRUE(WaitForProcessEnd(one->pid));
  EXPECT_EQ(world.sdk().veltor_is_applet_open(kOnePage.c_str()), 0);
  EXPECT_EQ(world.LifecycleCount(kLifecycleClosed, kTabbed), 0u);
  EXPECT_EQ(world.sdk().veltor_is_applet_open(kTabbed.c_str()), 1);
  EXPECT_FALSE(Gone(tabbed->pid));
  EXPECT_TRUE(world.guard().QuitAll());
}

// The host side of the killed-host case: a child process of this program that sets a store
// up, starts the one-page sample, prints its runtimes' pids once the page is ready and waits
// to be killed.
int RunHostChild(const std::string& server_url) {
  HostWorld world(QString::fromStdString(server_url));
  if (world.Init(json{{"preload_process_number", 0}}) != VELTOR_OK || world.Start(kOnePage).empty()) return 2;
  if (!world.WaitLifecycle(kLifecycleDomReady, kOnePage)) return 3;
  std::ostringstream line;
  line << "runtimes";
  for (const Runtime& runtime : world.Runtimes()) line << ' ' << runtime.pid;
  std::printf("%s\n", line.str().c_str());
  std::fflush(stdout);
  ::pause();
  return 0;
}

TEST(HostRoads, AKilledHostLeavesNoRuntimeBehind) {
  HostWorld world;  // only its server serves the child
  // The child's runtimes become this process's children when the child dies, so that their
  // ends can be awaited and reaped here.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  QProcess host;
  host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  host.start(QStringLiteral("/proc/self/exe"), {QStringLiteral("--host-child"), world.server().Url()});
  ASSERT_TRUE(host.waitForStarted());
  // The library greets on its standard output first: the child's line is the one that
  // starts with "runtimes".
  QByteArray line;
  while (!line.startsWith("runtimes") && (host.canReadLine() || host.waitForReadyRead(120000))) {
    if (host.canReadLine()) line = host.readLine();
  }
  if (!line.startsWith("runtimes")) {
    host.kill();
    host.waitForFinished();
  }
  ASSERT_TRUE(line.startsWith("runtimes")) << line.toStdString();
  std::vector<pid_t> runtimes;
  std::istringstream pids(line.mid(8).toStdString());
  for (pid_t pid; pids >> pid;) runtimes.push_back(pid);
  ASSERT_FALSE(runtimes.empty());

  ::kill(static_cast<pid_t>(host.processId()), SIGKILL);
  host.waitForFinished();
  // Each runtime sees its link close and ends by itself.
  for (pid_t pid : runtimes) {
    EXPECT_TRUE(WaitForProcessEnd(pid, 30s)) << pid;
    ::kill(pid, SIGKILL);
  }
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

}  // namespace
}  // namespace veltor_test

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 3 && std::string(argv[1]) == "--host-child") return veltor_test::RunHostChild(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
