// Many runtimes on one host library at once: links of a swarm process and runtime processes
// the library spawns, all speaking the link from tools/link_peer, connect, call the host,
// answer the host's own stream of requests and end in every way a runtime ends (done, closed
// by the host, "lifecycle_closed", dropped, dropped mid-frame, killed, never connected).
// Nothing may be lost or answered twice, every callback runs once, and the host's memory,
// threads and descriptors return to where they were. Beside it: a runtime that floods a
// blocked host API, and runtimes that never bind (one ends first, one cannot be accepted
// while the host is out of descriptors). Counts scale with VELTOR_LOAD_RUNTIMES.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "event_waits.h"
#include "load_world.h"

namespace veltor_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

int RuntimeCount() {
  const char* text = std::getenv("VELTOR_LOAD_RUNTIMES");
  const int count = text != nullptr ? std::atoi(text) : 200;
  return std::max(count, 10);
}

// 16 characters: what the strict applet-id rule asks for.
std::string AppId(const std::string& kind, int number) {
  char digits[16];
  std::snprintf(digits, sizeof(digits), "%08d", number);
  return "vtload" + kind + digits;
}

std::string Pick(std::mt19937& random, const std::vector<std::pair<const char*, int>>& weighted) {
  int total = 0;
  for (const auto& [name, weight] : weighted) total += weight;
  int roll = static_cast<int>(random() % static_cast<unsigned>(total));
  for (const auto& [name, weight] : weighted) {
    if ((roll -= weight) < 0) return name;
  }
  return weighted.back().first;
}

json Plan(const std::string& appid, const std::string& fate, std::mt19937& random, int spread_ms) {
  const int requests = 8 + static_cast<int>(random() % 33);
  return json{{"appid", appid},
              {"fate", fate},
              {"requests", requests},
              {"window", 1 + static_cast<int>(random() % 6)},
              {"crash_after", static_cast<int>(random() % (requests + 1))},
              {"delay_ms", spread_ms > 0 ? static_cast<int>(random() % static_cast<unsigned>(spread_ms)) : 0}};
}

bool Finishes(const std::string& fate) {
  return fate == "finish" || fate == "lifecycle_closed" || fate == "await_close";
}

struct Totals {
  int runtimes = 0;
  int runtime_calls = 0;
  int runtime_answers = 0;
  int host_requests = 0;
  int host_answered = 0;
  int host_lost = 0;
  int host_refused = 0;
  int losses = 0;
};

// One runtime's account against what the host's callbacks saw.
void CheckRuntime(const json& plan, const json& report, const LoadHost::Tally& tally,
                  const std::map<std::string, int>& calls_by_app, Totals& totals) {
  const std::string appid = plan["appid"];
  const std::string fate = plan["fate"];
  SCOPED_TRACE(appid + " " + fate + " " + report.dump());
  const auto found = tally.apps.find(appid);
  const LoadHost::AppTally app = found != tally.apps.end() ? found->second : LoadHost::AppTally{};
  ++totals.runtimes;
  if (fate == "exit_before_connect") {
    EXPECT_EQ(app.started, 0);
    EXPECT_EQ(app.closed, 1);
    return;
  }
  // Every runtime that announced itself raised "started", and every event raised reaches the
  // host, also when the runtime has gone before its worker got to it.
  EXPECT_EQ(app.started, 1);
  EXPECT_EQ(app.other_events, 0);
  if (fate == "await_close") {
    EXPECT_EQ(app.close_calls, 1);
    // A runtime that closes with host requests still unread in its socket resets the link,
    // which the library reads as a failed link.
    EXPECT_TRUE(app.close_result == VELTOR_OK || app.close_result == VELTOR_ERROR_CONNECTION_LOST)
        << app.close_result;
    EXPECT_EQ(app.closed, 0);
  } else {
    EXPECT_EQ(app.closed, 1);
    EXPECT_EQ(app.close_calls, 0);
  }
  const auto calls = calls_by_app.find(appid);
  const int reached_host = calls != calls_by_app.end() ? calls->second : 0;
  if (!report.is_object()) {
    EXPECT_EQ(fate, "kill");  // only a killed runtime writes no report
    return;
  }
  EXPECT_EQ(report.value("duplicates", -1), 0);
  EXPECT_EQ(report.value("unknown", -1), 0);
  EXPECT_EQ(report.value("wrong", -1), 0);
  EXPECT_EQ(report.value("host_answered", -1), report.value("host_requests", -2));
  const int sent = report.value("sent", 0);
  EXPECT_LE(reached_host, sent);
  totals.runtime_calls += sent;
  totals.runtime_answers += report.value("answered", 0);
  if (Finishes(fate)) {
    EXPECT_EQ(sent, plan.value("requests", 0));
    EXPECT_EQ(report.value("answered", -1), sent);
    EXPECT_EQ(reached_host, sent);
    totals.losses += sent - report.value("answered", 0);
  }
}

void CheckHostRequests(const LoadHost::Tally& tally, Totals& totals) {
  for (const auto& [tag, request] : tally.requests) {
    SCOPED_TRACE("host request " + std::to_string(tag) + " to " + request.appid);
    ++totals.host_requests;
    if (request.refused) {
      ++totals.host_refused;
      EXPECT_EQ(request.calls, 0);
      continue;
    }
    EXPECT_EQ(request.calls, 1);
    EXPECT_TRUE(request.lost || request.right);
    totals.host_lost += request.lost ? 1 : 0;
    totals.host_answered += request.right ? 1 : 0;
    totals.losses += request.calls == 1 ? 0 : 1;
  }
}

// Every call of a runtime reached the host's handler at most once; the count per applet.
std::map<std::string, int> CallsByApp(const LoadHost::Tally& tally) {
  std::map<std::string, int> by_app;
  for (const auto& [nonce, count] : tally.invocations) {
    EXPECT_EQ(count, 1) << nonce;
    const json parsed = json::parse(nonce, nullptr, false);
    if (parsed.is_object()) ++by_app[parsed.value("from", "")];
  }
  return by_app;
}

// A round: `swarm_count` links of one swarm process, and `spawned_count` runtimes the library
// spawns, at most `spawned_at_once` alive, each started when an earlier one has ended.
struct Round {
  std::vector<json> swarm_plans;
  std::vector<json> spawned_plans;
  std::size_t spawned_at_once = 12;
};

Round MakeRound(const std::string& prefix, int swarm_count, int spawned_count, std::uint32_t seed, int spread_ms) {
  std::mt19937 random(seed);
  Round round;
  for (int i = 0; i < swarm_count; ++i) {
    const std::string fate = Pick(random, {{"finish", 3}, {"await_close", 2}, {"lifecycle_closed", 1}, {"crash", 2},
                                           {"crash_mid_frame", 2}});
    round.swarm_plans.push_back(Plan(AppId(prefix + "w", i), fate, random, spread_ms));
  }
  for (int i = 0; i < spawned_count; ++i) {
    const std::string fate = Pick(random, {{"finish", 3}, {"await_close", 2}, {"kill", 3}, {"crash_mid_frame", 1},
                                           {"exit_before_connect", 1}});
    round.spawned_plans.push_back(Plan(AppId(prefix + "p", i), fate, random, 0));
  }
  return round;
}

// Plays a round to its end and checks it; the totals of what happened.
Totals PlayRound(const Round& round, std::uint32_t seed) {
  LoadHost& host = World().host();
  for (const json& plan : round.swarm_plans) host.Watch(plan["appid"]);
  for (const json& plan : round.spawned_plans) {
    host.Watch(plan["appid"]);
    World().WritePlan(plan);
  }
  host.StartRequests(32, seed);
  const pid_t swarm = World().StartSwarm(round.swarm_plans);
  EXPECT_GT(swarm, 0);
  // Spawned runtimes are started as earlier ones end: the load keeps its shape without a clock.
  const std::size_t total = round.swarm_plans.size() + round.spawned_plans.size();
  for (std::size_t next = 0; next < round.spawned_plans.size(); ++next) {
    const std::size_t allowed_before = next >= round.spawned_at_once ? next - round.spawned_at_once + 1 : 0;
    EXPECT_TRUE(host.WaitUntil(
        [&](const LoadHost::Tally& tally) {
          std::size_t ended = 0;
          for (std::size_t i = 0; i < next; ++i) {
            const auto app = tally.apps.find(round.spawned_plans[i]["appid"]);
            ended += app != tally.apps.end() && (app->second.closed > 0 || app->second.close_calls > 0) ? 1 : 0;
          }
          return ended >= allowed_before;
        },
        120s));
    const std::string appid = round.spawned_plans[next]["appid"];
    EXPECT_EQ(World().sdk().veltor_start_applet(LoadWorld::kStore, appid.c_str()), VELTOR_OK) << appid;
  }
  const json swarm_reports = World().SwarmReports(swarm, 180s);
  EXPECT_TRUE(swarm_reports.is_array());
  EXPECT_TRUE(host.WaitUntil([&](const LoadHost::Tally& tally) { return host.Ended(tally) >= total; }, 120s));
  host.StopRequests();
  // Every request the host sent is answered by now or is answered once its runtime's end is
  // handled; none may stay open.
  EXPECT_TRUE(host.WaitUntil(
      [](const LoadHost::Tally& tally) {
        return std::all_of(tally.requests.begin(), tally.requests.end(),
                           [](const auto& entry) { return entry.second.refused || entry.second.calls > 0; });
      },
      60s));

  // A spawned runtime writes its report as its last act, after its link has closed (which is
  // what the host heard): the reports are awaited, but for runtimes that write none.
  EXPECT_TRUE(WaitForFiles(World().plans_dir(), [&] {
    return std::all_of(round.spawned_plans.begin(), round.spawned_plans.end(), [](const json& plan) {
      const std::string fate = plan["fate"];
      return fate == "kill" || fate == "exit_before_connect" || !World().SpawnedReport(plan["appid"]).is_null();
    });
  }));
  const LoadHost::Tally tally = host.TakeTally();
  Totals totals;
  const std::map<std::string, int> calls_by_app = CallsByApp(tally);
  for (std::size_t i = 0; i < round.swarm_plans.size(); ++i) {
    const json report = swarm_reports.is_array() && i < swarm_reports.size() ? swarm_reports[i] : json();
    CheckRuntime(round.swarm_plans[i], report, tally, calls_by_app, totals);
  }
  for (const json& plan : round.spawned_plans) {
    CheckRuntime(plan, World().SpawnedReport(plan["appid"]), tally, calls_by_app, totals);
  }
  CheckHostRequests(tally, totals);
  return totals;
}

// Threads of the library end a little after the events they delivered (a reader after its
// close, a worker after its last job, a watcher after the reap): nothing signals that, so
// the count is looked at until it is back, within a bound.
bool ThreadsBackTo(std::size_t threads, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (MeasureProcess().threads > threads) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

TEST(ManyRuntimes, NothingIsLostOrAnsweredTwiceAndTheHostReturnsToItsStartLevel) {
  ASSERT_TRUE(World().Init());
  World().host().RegisterApis();
  const int count = RuntimeCount();
  const std::size_t idle_threads = MeasureProcess().threads;
  // A first, small round brings the process to its working level (thread stacks, arenas,
  // the log): only what a round leaves behind after that counts.
  PlayRound(MakeRound("a", 8, 2, 7, 500), 7);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(ThreadsBackTo(idle_threads, 30s)) << MeasureProcess().threads << " threads, " << idle_threads;
  const ProcessFigures before = MeasureProcess();

  const int spawned = count / 5;
  const Totals totals = PlayRound(MakeRound("b", count - spawned, spawned, 2025, 8000), 2025);
  EXPECT_EQ(totals.losses, 0);
  EXPECT_EQ(totals.runtimes, count);

  EXPECT_TRUE(ThreadsBackTo(before.threads, 30s)) << MeasureProcess().threads << " threads, " << before.threads
                                                   << " before";
  const ProcessFigures after = MeasureProcess();
  std::cout << "load figures: runtimes " << totals.runtimes << " (spawned " << spawned << "), runtime calls "
            << totals.runtime_calls << " answered " << totals.runtime_answers << ", host requests "
            << totals.host_requests << " answered " << totals.host_answered << " lost-link " << totals.host_lost
            << " refused " << totals.host_refused << ", losses " << totals.losses << "; heap in use "
            << before.heap_in_use << " -> " << after.heap_in_use << " bytes, RSS " << before.rss_kib << " -> "
            << after.rss_kib << " KiB, threads " << before.threads << " -> " << after.threads << ", descriptors "
            << before.descriptors << " -> " << after.descriptors << std::endl;
  EXPECT_EQ(after.threads, before.threads);
  EXPECT_EQ(after.descriptors, before.descriptors);
  if (!UnderAddressSanitizer()) {
    // What a round may leave: the applet ids the log masks from now on (one short text per
    // applet started) and the high-water marks of the registry's tables. A leak of one
    // record per runtime (200) or per request (tens of thousands) is far above this.
    EXPECT_LT(after.heap_in_use, before.heap_in_use + 32 * 1024) << after.heap_in_use - before.heap_in_use;
  }
}

}  // namespace
}  // namespace veltor_test
