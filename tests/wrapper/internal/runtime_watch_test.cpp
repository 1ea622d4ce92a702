// The times of spawned runtimes: one that does not announce itself in time, or does not end
// in time once closed, is ended (SIGTERM, then SIGKILL once the grace is over too); one that
// announces itself is left alone, whatever identify it announces from its own process.
#include "runtime_watch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "event_waits.h"

namespace {

using com::quandrel::veltor::wrapper::RuntimeWatch;
using namespace std::chrono_literals;

// A stand-in runtime: a child that waits for a signal, optionally deaf to SIGTERM.
pid_t StartChild(bool ignore_sigterm) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (ignore_sigterm) ::signal(SIGTERM, SIG_IGN);
    for (;;) ::pause();
  }
  return pid;
}

// As the launcher's watcher does: the end is seen, the watch told, then the child reaped.
struct Outcome {
  bool announced = false;
  int signal = 0;
};
Outcome AwaitEnd(RuntimeWatch& watch, std::uint64_t token, pid_t pid) {
  siginfo_t info{};
  ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  Outcome outcome;
  outcome.announced = watch.Ended(token);
  int status = 0;
  ::waitpid(pid, &status, 0);
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return outcome;
}

struct EndCase {
  const char* name;
  bool ignore_sigterm;
  bool announced_then_closed;  // else it never announces itself
  int ended_by;
};

class RuntimeWatchEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(RuntimeWatchEnds, ARuntimeThatDoesNotAnnounceItselfOrEndAfterItsCloseInTimeIsEnded) {
  const std::string applet = "vtappwatchended01";
  RuntimeWatch watch;
  watch.SetTimes(100ms, 200ms, 100ms);
  const pid_t pid = StartChild(GetParam().ignore_sigterm);
  const std::uint64_t token = watch.Add("identify_late", applet);
  watch.SetPid(token, pid);
  watch.NoteBound("identify_of_another_runtime", 0);
  watch.NoteBound("identify_late", pid + 100000);  // another runtime of the same identify
  if (GetParam().announced_then_closed) {
    watch.NoteBound("identify_announced", pid, applet);
    watch.NoteClosing(pid);
    // A start of the applet waits for this runtime's end.
    EXPECT_FALSE(watch.WaitWhileClosing(applet, 0ms));
  }
  const Outcome outcome = AwaitEnd(watch, token, pid);
  EXPECT_EQ(outcome.announced, GetParam().announced_then_closed);
  EXPECT_EQ(outcome.signal, GetParam().ended_by);
  EXPECT_TRUE(watch.WaitWhileClosing(applet, 0ms));
}

INSTANTIATE_TEST_SUITE_P(Cases, RuntimeWatchEnds,
                         ::testing::Values(EndCase{"EndsOnSigterm", false, false, SIGTERM},
                                           EndCase{"DeafToSigtermIsKilled", true, false, SIGKILL},
                                           EndCase{"ClosedEndsOnSigterm", false, true, SIGTERM},
                                           EndCase{"ClosedDeafToSigtermIsKilled", true, true, SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

// A runtime started from a QR code announces its applet's identify, not the one it was
// started with: its process tells that it is the runtime the watch waits for, and which
// parameter file it read.
struct AnnounceCase {
  const char* name;
  const char* announced;
};

class RuntimeWatchAnnounced : public ::testing::TestWithParam<AnnounceCase> {};

TEST_P(RuntimeWatchAnnounced, ARuntimeThatAnnouncedItselfIsLeftAlone) {
  RuntimeWatch watch;
  watch.SetTimes(100ms, 100ms);
  const pid_t pid = StartChild(false);
  const std::uint64_t token = watch.Add("identify_on_time");
  watch.SetPid(token, pid);
  watch.NoteBound(GetParam().announced, pid, "vtappwatchbound01");
  EXPECT_EQ(watch.StartIdentify(GetParam().announced, pid), "identify_on_time");
  EXPECT_EQ(watch.StartIdentify(GetParam().announced, pid + 100000), GetParam().announced);  // not ours
  // Well past its bind time and grace, it still runs.
  EXPECT_FALSE(veltor_test::WaitForProcessEnd(pid, 1s));
  ::kill(pid, SIGKILL);
  const Outcome outcome = AwaitEnd(watch, token, pid);
  EXPECT_TRUE(outcome.announced);
  EXPECT_EQ(outcome.signal, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Cases, RuntimeWatchAnnounced,
                         ::testing::Values(AnnounceCase{"ItsStartsIdentify", "identify_on_time"},
                                           AnnounceCase{"ItsAppletsIdentify", "identify_of_the_applet"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An applet is starting from the spawn (or hand-over) of its runtime until that runtime
// announces it or ends; a second start must not spawn beside it.
TEST(RuntimeWatch, AnAppletIsStartingUntilItsRuntimeAnnouncesItOrEnds) {
  const std::string spawned = "vtappwatchspawned";
  const std::string handed = "vtappwatchhanded1";
  RuntimeWatch watch;
  const std::uint64_t token = watch.Add("identify_spawned", spawned);
  EXPECT_TRUE(watch.Starting(spawned));  // from before the spawn on
  const pid_t pid = StartChild(false);
  watch.SetPid(token, pid);
  watch.NoteBound("identify_spawned", pid, spawned);
  EXPECT_FALSE(watch.Starting(spawned));

  // A pre-started runtime: its pending name does not announce the applet it is handed.
  const pid_t pending = StartChild(false);
  const std::uint64_t pending_token = watch.Add("pending_7");
  watch.SetPid(pending_token, pending);
  watch.NoteBound("pending_7", pending, "pending_7");
  watch.NoteHandover(pending, handed);
  EXPECT_TRUE(watch.Starting(handed));
  watch.NoteBound("pending_7", pending, "pending_7");
  EXPECT_TRUE(watch.Starting(handed));
  watch.NoteHandover(pending, "");  // the hand-over failed
  EXPECT_FALSE(watch.Starting(handed));
  watch.NoteHandover(pending, handed);
  ::kill(pending, SIGKILL);
  AwaitEnd(watch, pending_token, pending);
  EXPECT_FALSE(watch.Starting(handed));  // it ended without announcing it
  ::kill(pid, SIGKILL);
  AwaitEnd(watch, token, pid);
}

// The announcement may come before the spawn has returned the process id.
TEST(RuntimeWatch, AnAnnouncementBeforeThePidIsKnownCounts) {
  RuntimeWatch watch;
  watch.SetTimes(100ms, 100ms);
  const std::uint64_t token = watch.Add("identify_early");
  watch.NoteBound("identify_early", 4242);
  const pid_t pid = StartChild(false);
  watch.SetPid(token, pid);
  EXPECT_FALSE(veltor_test::WaitForProcessEnd(pid, 1s));
  ::kill(pid, SIGKILL);
  EXPECT_TRUE(AwaitEnd(watch, token, pid).announced);
}

TEST(RuntimeWatch, ARuntimeThatEndsInTimeIsNotSignalledAfterwards) {
  RuntimeWatch watch;
  watch.SetTimes(300ms, 100ms);
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(7);
  const std::uint64_t token = watch.Add("identify_quick");
  watch.SetPid(token, pid);
  const Outcome outcome = AwaitEnd(watch, token, pid);
  EXPECT_FALSE(outcome.announced);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_FALSE(watch.Ended(token));  // forgotten once ended
}

}  // namespace
