// The bind time of spawned runtimes: one that does not announce itself in time is ended
// (SIGTERM, then SIGKILL once the grace is over too); one that announces itself is left alone.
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
  int ended_by;
};

class RuntimeWatchEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(RuntimeWatchEnds, ARuntimeThatDoesNotAnnounceItselfInTimeIsEnded) {
  RuntimeWatch watch;
  watch.SetTimes(100ms, 200ms);
  const pid_t pid = StartChild(GetParam().ignore_sigterm);
  const std::uint64_t token = watch.Add("identify_late");
  watch.SetPid(token, pid);
  watch.NoteBound("identify_of_another_runtime", 0);
  watch.NoteBound("identify_late", pid + 100000);  // another runtime of the same identify
  const Outcome outcome = AwaitEnd(watch, token, pid);
  EXPECT_FALSE(outcome.announced);
  EXPECT_EQ(outcome.signal, GetParam().ended_by);
}

INSTANTIATE_TEST_SUITE_P(Cases, RuntimeWatchEnds,
                         ::testing::Values(EndCase{"EndsOnSigterm", false, SIGTERM},
                                           EndCase{"DeafToSigtermIsKilled", true, SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RuntimeWatch, ARuntimeThatAnnouncedItselfIsLeftAlone) {
  RuntimeWatch watch;
  watch.SetTimes(100ms, 100ms);
  const pid_t pid = StartChild(false);
  const std::uint64_t token = watch.Add("identify_on_time");
  watch.SetPid(token, pid);
  watch.NoteBound("identify_on_time", pid);
  // Well past its bind time and grace, it still runs.
  EXPECT_FALSE(veltor_test::WaitForProcessEnd(pid, 1s));
  ::kill(pid, SIGKILL);
  const Outcome outcome = AwaitEnd(watch, token, pid);
  EXPECT_TRUE(outcome.announced);
  EXPECT_EQ(outcome.signal, SIGKILL);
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
