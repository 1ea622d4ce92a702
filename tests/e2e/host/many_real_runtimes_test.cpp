// Eight real runtimes at once on one host library, each with the one-page sample under an id
// of its own: every one reaches dom_ready, answers the host's request and, closed by the
// host, ends with exit status 0.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "event_waits.h"
#include "host_world.h"

namespace veltor_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr int kRuntimes = 8;

std::string AppId(int number) {
  char id[32];
  std::snprintf(id, sizeof(id), "7e1a9c0d5b3f2a6e810c%04d", number);
  return id;
}

std::string AppName(int number) { return "load-one-page-" + std::to_string(number); }

// The one-page sample published once more under `appid` (its packed package carries no
// password, so one package serves every id).
json PublishCommand(const std::string& appid, const std::string& name) {
  return json{{"cmd", "applet"},
              {"appId", appid},
              {"name", name},
              {"version", "1.0.0"},
              {"entryPagePath", "pages/index/index"},
              {"whitelist", json::array({"http://127.0.0.1"})},
              {"packages", json::array({{{"name", "__APP__"},
                                          {"pages", json::array({"pages/index/index"})},
                                          {"source", VELTOR_FIXTURES_DIR "/packages/one-page/__APP__.vkpkgz"},
                                          {"packed", true}}})}};
}

TEST(ManyRealRuntimes, EightAtOnceEachReachesDomReadyAnswersAndEndsWithExitZero) {
  HostWorld world;
  world.ServeSampleApis();
  ASSERT_EQ(world.Init(json{{"preload_process_number", 0}}), VELTOR_OK);
  std::vector<std::string> ids;
  for (int i = 0; i < kRuntimes; ++i) {
    ids.push_back(AppId(i));
    ASSERT_EQ(world.server().Command(PublishCommand(ids.back(), AppName(i))).value("ok", false), true);
  }
  for (const std::string& id : ids) ASSERT_FALSE(world.Start(id).empty()) << id;

  std::map<std::string, pid_t> pids;
  for (const std::string& id : ids) {
    ASSERT_TRUE(world.WaitLifecycle(kLifecycleDomReady, id, 1, 300s)) << id << "\n" << world.Logs();
    const std::optional<Runtime> runtime = world.RuntimeFor(id);
    ASSERT_TRUE(runtime.has_value()) << id;
    pids[id] = runtime->pid;
  }
  EXPECT_EQ(pids.size(), static_cast<std::size_t>(kRuntimes));

  // Each runtime answers the host with its own applet's record.
  std::vector<std::unique_ptr<Tagged>> tags;
  for (const std::string& id : ids) {
    tags.push_back(std::make_unique<Tagged>(Tagged{&world.events(), id}));
    ASSERT_EQ(world.sdk().veltor_applet_info(id.c_str(), RecordTaggedResult, tags.back().get()), VELTOR_OK) << id;
  }
  for (int i = 0; i < kRuntimes; ++i) {
    const json answer = world.events().WaitFor(
        [&](const json& e) { return e.value("kind", "") == "result" && e.value("tag", "") == ids[i]; }, 120s);
    ASSERT_TRUE(answer.is_object()) << ids[i];
    EXPECT_EQ(answer["data"].value("name", ""), AppName(i)) << answer;
  }

  for (const std::string& id : ids) {
    ASSERT_EQ(world.sdk().veltor_close_applet_async(id.c_str(), RecordClose, &world.events()), VELTOR_OK) << id;
  }
  for (const std::string& id : ids) {
    const json closed = world.events().WaitFor(
        [&](const json& e) { return e.value("kind", "") == "closed" && e.value("appid", "") == id; }, 120s);
    EXPECT_EQ(closed.value("result", -1), 0) << id;
    EXPECT_TRUE(WaitUntilReaped(pids[id], 60s)) << id;
  }
  // The library's watcher reaped each runtime and logged how it ended (its line comes a moment
  // after the reaping).
  for (const auto& [id, pid] : pids) {
    const std::string line = "runtime " + std::to_string(pid) + " exited with 0";
    EXPECT_TRUE(WaitForFiles(
        world.env().data_root(), [&] { return world.env().LogText().find(line) != std::string::npos; }, 30s))
        << id;
  }
  EXPECT_EQ(world.LifecycleCount(kLifecycleClosed, ids.front()), 0u);
}

}  // namespace
}  // namespace veltor_test

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
