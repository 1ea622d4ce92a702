// The host's picture of its starts stays true: one runtime per applet (a start joins one that
// is still starting, and waits for one that is still closing), a runtime that adopts its
// applet's identify is still the one the start spawned, the helper runtime comes back after
// its end, a wrong "exe_path" says what was looked at, and a killed host's parameter files
// go with the next set-up. Driven through the C interface with fake runtimes, which hold
// their applet's single-instance lock as the runtime program does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "event_waits.h"
#include "runtime_processes.h"
#include "scenario_fixture.h"
#include "sealed_text.h"
#include "temp_dir.h"

namespace veltor_test {
namespace {

using com::quandrel::veltor::platform::Sha256Hex;
using nlohmann::json;

std::string ParameterFile(const std::string& identify) { return Env().data_root() + "/config/" + identify; }
bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

long SpawnsOf(const std::string& appid) {
  const std::vector<std::string> spawns = Env().Spawns();
  return std::count(spawns.begin(), spawns.end(), appid);
}

json StartReportWithCode(const std::string& code) {
  return Wait([&](const json& event) {
    return Report("start")(event) && event["report"]["params"].value("qr_code", "") == code;
  })["report"];
}

// The runtime resolves the code to the applet it names and announces that applet under the
// applet's own identify. It is still the runtime the start spawned: the start's parameter
// file, named by the code, was read and is gone once the applet is announced.
TEST_F(Scenario, ARuntimeStartedFromAQrCodeIsKnownByItsProcessWhateverItAnnounces) {
  const std::string code = "vtappqrresolved01";  // the stand-in runtime resolves a code to itself
  Env().WriteScript(code, json::array({{{"op", "report_start"}}}));
  OnEveryEvent(code);
  InitStore();
  ASSERT_EQ(Sdk().veltor_start_applet_qrcode(kStore, code.c_str(), nullptr), VELTOR_OK);
  Wait(Lifecycle(kLifecycleStarted, code));
  const std::string identify = StartReportWithCode(code)["start"]["identify"];
  EXPECT_NE(identify, Sha256Hex(code).substr(0, 32));
  EXPECT_FALSE(Exists(ParameterFile(identify)));
  EXPECT_EQ(Sdk().veltor_is_applet_open(code.c_str()), 1);
}

// A second start while the applet's runtime has not connected yet spawns nothing beside it
// (that runtime would end on the applet's lock): it is refused as running, and the host hears
// the one runtime's events, and no close.
TEST_F(Scenario, ASecondStartOfAnAppletThatIsStillStartingJoinsIt) {
  const std::string app = "vtappdoublestart1";
  const std::string go = Env().root() + "/go";
  Env().WriteScript(app, json::array({{{"op", "hold_until"}, {"file", go}},
                                      {{"op", "send"}, {"type", "dom_ready"}, {"data", json::object()}}}));
  OnEveryEvent(app);
  InitStore();
  Start(app);
  EXPECT_EQ(Sdk().veltor_start_applet(kStore, app.c_str()), VELTOR_ERROR_APPLET_RUNNING);
  VelTorParams params = Sdk().veltor_create_params();
  Sdk().veltor_params_set(params, "page_path", "pages/b");
  EXPECT_EQ(Sdk().veltor_start_applet_params(kStore, app.c_str(), params), VELTOR_ERROR_APPLET_RUNNING);
  Sdk().veltor_destory_params(params);
  WriteFile(go, "");

  Wait(Lifecycle(kLifecycleDomReady, app));
  EXPECT_EQ(Log().Count(Lifecycle(kLifecycleStarted, app)), 1u);
  EXPECT_EQ(Log().Count(Lifecycle(kLifecycleClosed, app)), 0u);
  EXPECT_EQ(SpawnsOf(app), 1);
  EXPECT_EQ(Sdk().veltor_is_applet_open(app.c_str()), 1);
}

// The same while a pre-started runtime takes the applet: from the hand-over until it
// announces the applet, the applet is starting.
TEST_F(Scenario, ASecondStartWhileAPreStartedRuntimeTakesTheAppletJoinsIt) {
  const std::string first = "vtappjoinfirst001";
  const std::string second = "vtappjoinhanded01";
  const std::string go = Env().root() + "/go";
  Env().WriteScript(first, json::array({{{"op", "send"}, {"type", "dom_ready"}, {"data", json::object()}}}));
  Env().WriteScript("pending", json::array({{{"op", "adopt"}, {"hold_until", go}}}));
  InitStore();
  Start(first);  // its "dom_ready" pre-starts a runtime for the store
  // The pre-started runtime is registered once its parameter file is gone.
  const auto pending_ready = [] {
    const std::vector<std::string> spawns = Env().Spawns();
    const auto pending = std::find_if(spawns.begin(), spawns.end(),
                                      [](const std::string& appid) { return appid.rfind("pending_", 0) == 0; });
    return pending != spawns.end() && !Exists(ParameterFile(*pending));
  };
  ASSERT_TRUE(WaitForFiles(Env().data_root(), pending_ready));

  OnEveryEvent(second);
  Start(second);
  EXPECT_EQ(Sdk().veltor_start_applet(kStore, second.c_str()), VELTOR_ERROR_APPLET_RUNNING);
  WriteFile(go, "");
  Wait(Report("launched"));
  EXPECT_EQ(Log().Count(Lifecycle(kLifecycleStarted, second)), 1u);
  EXPECT_EQ(Log().Count(Lifecycle(kLifecycleClosed, second)), 0u);
  EXPECT_EQ(SpawnsOf(second), 0);  // no runtime of its own was spawned
  EXPECT_EQ(Sdk().veltor_is_applet_open(second.c_str()), 1);
}

// A closed runtime that ends its link but not itself keeps the applet's lock: the library
// ends it after the close time, and a start of the applet meanwhile waits for that end
// instead of spawning a runtime that would end at once on the lock.
TEST_F(Scenario, AStartAfterACloseWaitsUntilTheClosedRuntimeHasEnded) {
  const std::string app = "vtapplingering01";
  Env().WriteScript(app, json::array({{{"op", "report_start"}}, {{"op", "linger_on_close"}}}));
  OnEveryEvent(app);
  InitStore();
  Start(app);
  const pid_t first = Wait(StartOf(app))["report"]["pid"];
  ASSERT_EQ(Sdk().veltor_close_applet(app.c_str()), VELTOR_OK);

  OnEveryEvent(app);  // the first runtime's registration ended with it
  Start(app);
  EXPECT_TRUE(WaitForProcessEnd(first, std::chrono::seconds(0))) << "the start did not wait for the closed runtime";
  EXPECT_NE(Env().LogText().find("did not end after its close: ended"), std::string::npos);
  ASSERT_TRUE(Log().WaitForCount(StartOf(app), 2));
  EXPECT_EQ(Log().Count(Lifecycle(kLifecycleStarted, app)), 2u);
  EXPECT_EQ(Log().Count(Lifecycle(kLifecycleClosed, app)), 0u);
  EXPECT_EQ(Sdk().veltor_is_applet_open(app.c_str()), 1);
}

// Once the helper runtime has ended, the applet list is out of reach until it runs again:
// the next set-up, or the next applet start, starts it again.
struct HelperCase {
  const char* name;
  bool by_set_up;  // else by an applet start
};

class HelperRuntime : public Scenario, public ::testing::WithParamInterface<HelperCase> {};

TEST_P(HelperRuntime, AHelperRuntimeThatEndedIsStartedAgain) {
  // The first helper runtime ends when the applet list is asked for.
  Env().WriteScript("helper",
                    json::array({{{"op", "report_start"}}, {{"op", "exit_once"}, {"after", "applet_bind_list"}}}));
  InitStore();
  const pid_t first = Wait(StartOf("helper_process_"))["report"]["pid"];
  Tagged lost{&Log(), "lost"};
  ASSERT_EQ(Sdk().veltor_applet_bind_list(kStore, "", 1, false, 1, 20, RecordTaggedResult, &lost), VELTOR_OK);
  EXPECT_EQ(Wait(Tag("lost"))["data"]["errCode"], VELTOR_ERROR_CONNECTION_LOST);
  ASSERT_TRUE(WaitUntilReaped(first));
  EXPECT_EQ(Sdk().veltor_applet_bind_list(kStore, "", 1, false, 1, 20, RecordResult, &Log()),
            VELTOR_ERROR_APPID_NO_EXISTS);

  if (GetParam().by_set_up) {
    InitStore();
  } else {
    Start("vtappbringshelper");
  }
  ASSERT_TRUE(Log().WaitForCount(StartOf("helper_process_"), 2));
  Tagged answered{&Log(), "answered"};
  EXPECT_EQ(Sdk().veltor_applet_bind_list(kStore, "", 1, false, 1, 20, RecordTaggedResult, &answered), VELTOR_OK);
  EXPECT_EQ(Wait(Tag("answered"))["data"]["page_size"], 20);
}

INSTANTIATE_TEST_SUITE_P(Cases, HelperRuntime,
                         ::testing::Values(HelperCase{"BySetUp", true}, HelperCase{"ByAnAppletStart", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A wrong "exe_path" fails the start with -100 and one error line that says what was wrong:
// the program given instead of its bundle, or a missing bundle together with the fallback
// that was looked for too.
struct WrongBundleCase {
  const char* name;
  const char* exe_path;  // under the test's root
  bool names_fallback;
};

class WrongBundle : public Scenario, public ::testing::WithParamInterface<WrongBundleCase> {};

TEST_P(WrongBundle, TheStartFailsWithALineThatNamesWhatWasLookedAt) {
  const std::string configured = Env().root() + "/" + GetParam().exe_path;
  json config = Env().StoreConfig();
  config["exe_path"] = configured;
  ASSERT_EQ(Sdk().veltor_init_with_json(kStore, config.dump().c_str()), VELTOR_OK);
  EXPECT_EQ(Sdk().veltor_start_applet(kStore, "vtappwrongbundle1"), VELTOR_ERROR_EXE_NOT_FOUND);
  EXPECT_TRUE(Env().Spawns().empty());

  const std::string fallback = std::filesystem::current_path().string() + "/VelTor.app";
  std::istringstream lines(Env().LogText());
  bool found = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" [E] ") == std::string::npos || line.find(configured) == std::string::npos) continue;
    found = GetParam().names_fallback ? line.find(fallback + " not found") != std::string::npos
                                      : line.find("is a file, not the runtime bundle") != std::string::npos;
    if (found) break;
  }
  EXPECT_TRUE(found) << Env().LogText();
}

INSTANTIATE_TEST_SUITE_P(Cases, WrongBundle,
                         ::testing::Values(WrongBundleCase{"TheProgramInsteadOfItsBundle",
                                                           "VelTor.app/Contents/MacOS/VelTor", false},
                                           WrongBundleCase{"MissingWithNoFallback", "nowhere/Custom.app", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A host killed while its applet's runtime has not read its parameter file yet leaves the
// file (with the store's secrets) behind; the next host's set-up removes it.
TEST_F(Scenario, AKilledHostsParameterFilesGoWithTheNextSetUp) {
  const std::string app = "vtappkilledhost01";
  const std::string go = Env().root() + "/go";
  Env().WriteScript(app, json::array({{{"op", "hold_until"}, {"file", go}}}));
  // The killed host's runtimes become this process's children, to be awaited and reaped here.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int output[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  const pid_t host = ::fork();
  if (host == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    ::execl("/proc/self/exe", "sdk_scenario_test", "--killed-host-child", Env().bundle().c_str(), app.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(output[1]);
  FILE* from_host = ::fdopen(output[0], "r");
  std::vector<pid_t> runtimes;
  char buffer[512];
  while (std::fgets(buffer, sizeof(buffer), from_host) != nullptr) {
    const std::string line = buffer;
    if (line.rfind("runtimes", 0) != 0) continue;  // the library greets first
    std::istringstream pids(line.substr(8));
    for (pid_t pid; pids >> pid;) runtimes.push_back(pid);
    break;
  }
  ASSERT_EQ(::kill(host, SIGKILL), 0);
  ::waitpid(host, nullptr, 0);
  std::fclose(from_host);
  ASSERT_FALSE(runtimes.empty());

  const std::string file = ParameterFile(Sha256Hex(app).substr(0, 32));
  EXPECT_TRUE(Exists(file)) << "the killed host's start left no file";
  InitStore();
  EXPECT_FALSE(Exists(file));

  WriteFile(go, "");  // its runtime finds no host and ends
  for (const pid_t pid : runtimes) {
    EXPECT_TRUE(WaitForProcessEnd(pid, std::chrono::seconds(30))) << pid;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

}  // namespace

int RunKilledHostChild(const std::string& bundle, const std::string& appid) {
  SdkLibrary sdk(VELTOR_SDK_LIBRARY);
  const json config{{"appkey", "test-app-key-7f3a"},
                    {"secret", "test-secret-91c2"},
                    {"domain", "https://platform.invalid"},
                    {"exe_path", bundle},
                    {"enable_sandbox", "0"}};
  if (sdk.veltor_init_with_json(kStore, config.dump().c_str()) != VELTOR_OK) return 2;
  if (sdk.veltor_start_applet(kStore, appid.c_str()) != VELTOR_OK) return 3;
  std::printf("runtimes");
  for (const pid_t pid : ChildrenRunning(::getpid(), std::filesystem::canonical(VELTOR_FAKE_RUNTIME))) {
    std::printf(" %d", static_cast<int>(pid));
  }
  std::printf("\n");
  std::fflush(stdout);
  ::pause();
  return 0;
}

}  // namespace veltor_test
