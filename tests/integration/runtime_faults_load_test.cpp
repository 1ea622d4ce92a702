// The load test's faults: a runtime that floods a host API whose handler is blocked (the
// library reads it more slowly, and drops nothing), and runtimes that never bind (one ends
// before it connects; one connects while the host is out of descriptors and so is never
// accepted). What the host is owed still comes, once: the
// lifecycle event "closed" and the lost-link answers of its requests.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "load_world.h"

namespace veltor_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// What the host heard of one applet.
LoadHost::AppTally AppOf(const LoadHost::Tally& tally, const std::string& appid) {
  const auto found = tally.apps.find(appid);
  return found != tally.apps.end() ? found->second : LoadHost::AppTally{};
}

bool IsClosed(const LoadHost::Tally& tally, const std::string& appid) { return AppOf(tally, appid).closed > 0; }

// Descriptors the test holds so that the host has none left.
class DescriptorFiller {
 public:
  ~DescriptorFiller() { Release(); }
  void Fill() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 512);
    ::setrlimit(RLIMIT_NOFILE, &low);
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) held_.push_back(fd);
    filled_ = true;
  }
  void Release() {
    if (!filled_) return;
    for (int fd : held_) ::close(fd);
    held_.clear();
    ::setrlimit(RLIMIT_NOFILE, &saved_);
    filled_ = false;
  }

 private:
  bool filled_ = false;
  rlimit saved_{};
  std::vector<int> held_;
};

TEST(RuntimeFaults, AFloodOfCallsToABlockedApiReachesTheHostWholeAndEndsWithClosedAndTheLostAnswers) {
  ASSERT_TRUE(World().Init());
  LoadHost& host = World().host();
  host.RegisterApis();
  const std::string appid = "vtloadflood00001";
  host.Watch(appid);
  // 3000 calls, then "lifecycle_closed" 2000 times: more than the applet's queue holds, so
  // the library stops reading the runtime until the host's handler goes on.
  const pid_t swarm = World().StartSwarm({json{{"appid", appid}, {"fate", "flood"}, {"requests", 3000},
                                               {"closed_repeats", 2000}, {"host_requests", 2}}});
  ASSERT_GT(swarm, 0);
  // The first call holds the applet's only worker; the rest wait behind it, in the queue or
  // in the runtime.
  ASSERT_TRUE(host.WaitBlockEntered(60s));
  const std::int64_t first = host.Request(appid, false);
  const std::int64_t second = host.Request(appid, false);
  host.OpenBlock();

  ASSERT_TRUE(host.WaitUntil(
      [&](const LoadHost::Tally& tally) {
        return IsClosed(tally, appid) && tally.requests.at(first).calls > 0 && tally.requests.at(second).calls > 0;
      },
      120s));
  // The runtime leaves once both requests reached it, with neither answered.
  const json reports = World().SwarmReports(swarm, 120s);
  ASSERT_TRUE(reports.is_array()) << reports;
  EXPECT_EQ(reports[0].value("host_requests", 0), 2);
  const LoadHost::Tally tally = host.TakeTally();
  const LoadHost::AppTally app = AppOf(tally, appid);
  EXPECT_EQ(app.started, 1);
  EXPECT_EQ(app.closed, 1);
  for (std::int64_t tag : {first, second}) {
    const LoadHost::HostRequest& request = tally.requests.at(tag);
    EXPECT_FALSE(request.refused);
    EXPECT_EQ(request.calls, 1) << tag;
    EXPECT_TRUE(request.lost) << tag;
  }
  // Every call came through, once: none was dropped for want of room.
  std::size_t reached = 0;
  for (const auto& [nonce, count] : tally.invocations) {
    EXPECT_EQ(count, 1) << nonce;
    reached += json::parse(nonce, nullptr, false).value("from", "") == appid ? 1 : 0;
  }
  EXPECT_EQ(reached, 3000u);
  const std::string log = World().env().LogText();
  EXPECT_EQ(log.find("Drop message"), std::string::npos);
  EXPECT_NE(log.find("reading paused"), std::string::npos);
}

TEST(RuntimeFaults, ARuntimeThatEndsBeforeItConnectsClosesForTheHost) {
  ASSERT_TRUE(World().Init());
  LoadHost& host = World().host();
  host.RegisterApis();
  const std::string appid = "vtloadnoconnect1";
  host.Watch(appid);
  World().WritePlan(json{{"appid", appid}, {"fate", "exit_before_connect"}});
  ASSERT_EQ(World().sdk().veltor_start_applet(LoadWorld::kStore, appid.c_str()), VELTOR_OK);
  ASSERT_TRUE(host.WaitUntil([&](const LoadHost::Tally& tally) { return IsClosed(tally, appid); }, 60s));
  // A second start of the applet is a start like any other.
  const std::string again = "vtloadnoconnect2";
  host.Watch(again);
  World().WritePlan(json{{"appid", again}, {"fate", "finish"}, {"requests", 3}});
  ASSERT_EQ(World().sdk().veltor_start_applet(LoadWorld::kStore, again.c_str()), VELTOR_OK);
  ASSERT_TRUE(host.WaitUntil([&](const LoadHost::Tally& tally) { return IsClosed(tally, again); }, 60s));
  const LoadHost::Tally tally = host.TakeTally();
  EXPECT_EQ(AppOf(tally, appid).started, 0);
  EXPECT_EQ(AppOf(tally, appid).closed, 1);
  EXPECT_EQ(AppOf(tally, again).started, 1);
  EXPECT_EQ(AppOf(tally, again).closed, 1);
}

TEST(RuntimeFaults, ARuntimeTheHostCannotAcceptIsEndedAndClosesWithinTheBindTime) {
  ASSERT_TRUE(World().Init());
  LoadHost& host = World().host();
  host.RegisterApis();
  const std::string appid = "vtloadnodescr001";
  const std::string go = World().plans_dir() + "/go";
  host.Watch(appid);
  World().WritePlan(json{{"appid", appid}, {"fate", "never_connect"}, {"go_dir", go}});
  ASSERT_EQ(World().sdk().veltor_start_applet(LoadWorld::kStore, appid.c_str()), VELTOR_OK);

  // The runtime connects only once the host has no descriptor left to accept it with. An
  // accept that already waits holds the number it will return: a first connection made
  // after the table is full takes that one, so the runtime's connection is the second.
  const int first = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(first, 0);
  DescriptorFiller filler;
  filler.Fill();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = World().env().SocketPath();
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(::connect(first, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::mkdir(go.c_str(), 0700), 0);
  const auto started = std::chrono::steady_clock::now();
  const bool closed = host.WaitUntil([&](const LoadHost::Tally& tally) { return IsClosed(tally, appid); }, 90s);
  const auto waited = std::chrono::steady_clock::now() - started;
  filler.Release();
  ::close(first);
  ASSERT_TRUE(closed);
  // The bind time is 30 s, plus up to 5 s for a runtime that ignores SIGTERM (this one does
  // not); the bound is generous, only a host left waiting for ever fails. The closed event
  // comes from the watcher once it has reaped the ended runtime.
  EXPECT_LT(waited, 60s);

  // With descriptors back, the dead runtime's waiting connection is accepted and read; it
  // raises nothing more. A later applet starts and ends as usual.
  const std::string later = "vtloadnodescr002";
  host.Watch(later);
  World().WritePlan(json{{"appid", later}, {"fate", "finish"}, {"requests", 3}});
  ASSERT_EQ(World().sdk().veltor_start_applet(LoadWorld::kStore, later.c_str()), VELTOR_OK);
  ASSERT_TRUE(host.WaitUntil([&](const LoadHost::Tally& tally) { return IsClosed(tally, later); }, 60s));
  const LoadHost::Tally tally = host.TakeTally();
  EXPECT_EQ(AppOf(tally, appid).started, 0);
  EXPECT_EQ(AppOf(tally, appid).closed, 1);
  EXPECT_EQ(AppOf(tally, later).started, 1);
}

}  // namespace
}  // namespace veltor_test
