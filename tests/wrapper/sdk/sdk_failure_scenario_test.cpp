// The SDK library when runtimes, the socket or the disk fail it: through the C interface,
// with fake runtimes on real sockets. Each test runs in a process of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ipc_frame.h"
#include "runtime_link.h"
#include "scenario_fixture.h"
#include "sealed_text.h"
#include "socket_folder.h"
#include "temp_dir.h"
#include "event_waits.h"

namespace veltor_test {
namespace {

using com::quandrel::veltor::platform::SealText;
using nlohmann::json;

// Host API handler that answers inside its own call.
void AnswerAtOnce(const char*, const char*, void*, int callback_id) {
  VelTorParams answer = Sdk().veltor_create_params();
  Sdk().veltor_params_set(answer, "answered", "yes");
  Sdk().veltor_callback_success(callback_id, answer);
  Sdk().veltor_destory_params(answer);
}

// One runtime stops reading while a host thread writes a large event to it. Until that
// write ends, every road to another runtime still goes: nothing waits on the stuck write.
// The stuck runtime then reads, and the write completes (it would have failed at its
// deadline had anything above been held up behind it).
TEST_F(Scenario, RuntimeThatStopsReadingHoldsUpNoOtherRuntime) {
  const std::string stuck_app = "vtappstuckreader1";
  const std::string app = "vtappstillserved1";
  OnEveryEvent(stuck_app);
  OnEveryEvent(app);
  Sdk().veltor_register_api(kVelTorAppletApi, "answeredAtOnce", AnswerAtOnce, nullptr);
  InitStore();
  std::unique_ptr<RuntimeLink> stuck = ConnectRuntime(stuck_app, "stuck");
  std::unique_ptr<RuntimeLink> served = ConnectRuntime(app, "served");

  // Far more than the socket buffers hold: once its first bytes arrive, the write is stuck.
  const std::string big(1024 * 1024, 's');
  std::thread writer([&] {
    const int result = Sdk().veltor_send_custom_event(stuck_app.c_str(), big.c_str());
    Log().Add(json{{"kind", "stuck_write_done"}, {"result", result}});
  });
  EXPECT_TRUE(stuck->AwaitData());

  // Show, a repeated start, a host request with its answer, and the runtime's own call to
  // a host API answered by the host.
  EXPECT_EQ(Sdk().veltor_show_applet(app.c_str()), 0);
  EXPECT_EQ(served->Receive()["type"], "show_applet");
  EXPECT_EQ(Sdk().veltor_start_applet(kStore, app.c_str()), VELTOR_ERROR_APPLET_RUNNING);
  EXPECT_EQ(served->Receive()["type"], "show_applet");
  EXPECT_EQ(Sdk().veltor_applet_info(app.c_str(), RecordResult, &Log()), 0);
  const json request = served->Receive();
  ASSERT_EQ(request["type"], "applet_info");
  served->Send("success_callback_api", json{{"callbackid", request["data"]["callbackid"]}, {"data", {{"n", 1}}}});
  EXPECT_EQ(Wait(Kind("result"))["data"]["n"], 1);
  served->Send("invoke_api", json{{"event", "answeredAtOnce"}, {"data", "{}"}, {"callback_id", 9}});
  EXPECT_EQ(served->Receive()["data"], (json{{"callback_id", 9}, {"data", {{"answered", "yes"}}}}));
  EXPECT_EQ(Sdk().veltor_hide_applet(app.c_str()), 0);
  EXPECT_EQ(served->Receive()["type"], "hide_applet");
  EXPECT_EQ(Log().Count(Kind("stuck_write_done")), 0u);

  json message;
  do {
    message = stuck->Receive();
  } while (!message.is_null() && message["type"] != "custom_event");
  writer.join();
  EXPECT_TRUE(message["data"]["params"] == big);  // whole (not printed: a megabyte)
  EXPECT_EQ(Wait(Kind("stuck_write_done"))["result"], VELTOR_OK);
  EXPECT_EQ(Log().Count(Lifecycle(kLifecycleClosed, stuck_app)), 0u);
}

// How a runtime goes before it answers what the host asked it.
enum class Gone { kLinkClosed, kLinkFailed, kClosedByHost, kReplaced, kRestarted };

struct GoneCase {
  const char* name;
  Gone how;
};

class RequestsOfAGoneRuntime : public Scenario, public ::testing::WithParamInterface<GoneCase> {};

// Every host request still waiting hears once, with the lost-link failure, so that the host
// can let its user data go.
TEST_P(RequestsOfAGoneRuntime, EachGetsTheLostLinkFailureOnce) {
  const std::string app = "vtapplostrequest1";
  OnEveryEvent(app);
  InitStore();
  std::unique_ptr<RuntimeLink> runtime = ConnectRuntime(app, AppletIdentify(app));
  Tagged event{&Log(), "event"};
  Tagged invoke{&Log(), "invoke"};
  EXPECT_EQ(Sdk().veltor_call_applet_event(app.c_str(), "onTap", "{}", RecordTaggedResult, &event), 0);
  EXPECT_EQ(Sdk().veltor_invoke_api(kVelTorAppletApi, app.c_str(), "pageFn", "{}", RecordTaggedResult, &invoke), 0);
  EXPECT_EQ(Sdk().veltor_invoke_back(app.c_str(), RecordBack, &Log()), 0);
  EXPECT_EQ(
      Sdk().veltor_applet_proc_info(app.c_str(), kVelTorProcInfoWindowGeometry, "{}", RecordCustomInfo, &Log()), 0);
  for (const char* type : {"call_applet_event", "invoke_api", "back_button_click", "custom_info"}) {
    EXPECT_EQ(runtime->Receive()["type"], type);  // and answers none of them
  }
  std::unique_ptr<RuntimeLink> successor;
  switch (GetParam().how) {
    case Gone::kLinkClosed:
      runtime.reset();
      break;
    case Gone::kLinkFailed:
      runtime->WriteRaw(std::string("\xff\xff\xff\xff", 4));  // announces 4 GiB
      break;
    case Gone::kClosedByHost:
      EXPECT_EQ(Sdk().veltor_close_applet(app.c_str()), 0);
      break;
    case Gone::kReplaced:
      successor = ConnectRuntime(app, "successor");
      break;
    case Gone::kRestarted: {
      const json start{{"appstore", kStore}, {"app_id", app}, {"identify", AppletIdentify(app)}};
      runtime->Send("restart", json{{"path", ""}, {"param", *SealText(start.dump())}, {"is_qrcode", false}});
      break;
    }
  }
  const std::string lost = R"({"errCode":-114,"errMsg":"connection lost"})";
  EXPECT_EQ(Wait(Tag("event"))["text"], lost);
  EXPECT_EQ(Wait(Tag("invoke"))["text"], lost);
  EXPECT_EQ(Wait(Kind("back"))["text"], lost);
  EXPECT_EQ(Wait(Kind("custom_info"))["text"], lost);
  if (GetParam().how == Gone::kRestarted || GetParam().how == Gone::kReplaced) {
    // The runtime that took over raised "started" to the applet's handlers.
    EXPECT_TRUE(Log().WaitForCount(Lifecycle(kLifecycleStarted, app), 2));
  }
  for (const auto& match : {Tag("event"), Tag("invoke"), Kind("back"), Kind("custom_info")}) {
    EXPECT_EQ(Log().Count(match), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RequestsOfAGoneRuntime,
                         ::testing::Values(GoneCase{"LinkClosed", Gone::kLinkClosed},
                                           GoneCase{"LinkFailed", Gone::kLinkFailed},
                                           GoneCase{"ClosedByHost", Gone::kClosedByHost},
                                           GoneCase{"Replaced", Gone::kReplaced},
                                           GoneCase{"Restarted", Gone::kRestarted}),
                         [](const auto& info) { return std::string(info.param.name); });

// About 400 KB, far below the frame cap, nested 200,000 levels deep: dropped as a bad
// frame, and the next frame of the same link is served.
TEST_F(Scenario, DeeplyNestedFrameIsDroppedAndTheLinkStaysUp) {
  const std::string app = "vtappdeepnesting1";
  OnEveryEvent(app);
  Sdk().veltor_register_api(kVelTorAppletApi, "afterDeep", RecordApi, &Log());
  InitStore();
  std::unique_ptr<RuntimeLink> runtime = ConnectRuntime(app, "deep");
  const int depth = 200000;
  const std::string text = R"({"appid":")" + app + R"(","type":"invoke_api","data":{"event":"afterDeep","data":)" +
                           std::string(depth, '[') + std::string(depth, ']') + R"(,"callback_id":1}})";
  const std::string body = *SealText(text);
  const auto size = static_cast<std::uint32_t>(body.size());
  const std::string header{static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                           static_cast<char>(size)};
  ASSERT_TRUE(runtime->WriteRaw(header + body));
  runtime->Send("invoke_api", json{{"event", "afterDeep"}, {"data", "{}"}, {"callback_id", 2}});
  // Frames of one link are handled in order: had the deep one been taken, it came first.
  EXPECT_EQ(Wait(Kind("api"))["params"], "{}");
  EXPECT_EQ(Log().Count(Kind("api")), 1u);
  EXPECT_EQ(Sdk().veltor_is_applet_open(app.c_str()), 1);
  EXPECT_EQ(Log().Count(Lifecycle(kLifecycleClosed, app)), 0u);
}

TEST_F(Scenario, WithoutAServerNothingIsSpawnedAndTheNextStartTriesAgain) {
  const std::string app = "vtappafternoserve";
  Env().WriteScript(app, json::array({{{"op", "report_start"}}}));
  // A folder the library may not remove stands where its socket belongs: the bind fails.
  ASSERT_TRUE(com::quandrel::veltor::platform::EnsurePrivateFolder(
      com::quandrel::veltor::platform::RuntimeDirSocketFolder()));
  const std::string socket = Env().SocketPath();
  ::unlink(socket.c_str());  // a socket an earlier process of the same id left behind
  ASSERT_EQ(::mkdir(socket.c_str(), 0700), 0);
  EXPECT_EQ(Sdk().veltor_init_with_json(kStore, Env().StoreConfig().dump().c_str()), VELTOR_ERROR_START_FAILED);
  EXPECT_EQ(Sdk().veltor_start_applet(kStore, app.c_str()), VELTOR_ERROR_START_FAILED);
  ASSERT_EQ(::rmdir(socket.c_str()), 0);
  Start(app);
  Wait(StartOf(app));
  // Neither the set-up (its helper runtime) nor the failed start spawned anything.
  EXPECT_EQ(Env().Spawns(), std::vector<std::string>{app});
}

TEST_F(Scenario, StartWhoseParameterFileCannotBeWrittenSpawnsNothing) {
  const std::string app = "vtappnoparamfile1";
  Env().WriteScript(app, json::array({{{"op", "report_start"}}}));
  const std::string folder = Env().data_root() + "/config";
  WriteFile(folder, "a file where the folder belongs");
  InitStore();  // its helper runtime has no parameter file either
  EXPECT_EQ(Sdk().veltor_start_applet(kStore, app.c_str()), VELTOR_ERROR_START_FAILED);
  ASSERT_EQ(::unlink(folder.c_str()), 0);
  Start(app);
  EXPECT_EQ(Wait(StartOf(app))["report"]["params"]["secret"], "test-secret-91c2");
  EXPECT_EQ(Env().Spawns(), std::vector<std::string>{app});
  EXPECT_EQ(FileMode(folder), 0700u);
}

TEST_F(Scenario, ParameterFolderIsMadeWithEveryParent) {
  const std::string app = "vtappdeepfolder01";
  Env().WriteScript(app, json::array({{{"op", "report_start"}}}));
  const std::string custom = Env().root() + "/custom/data/VelTor";
  json config = Env().StoreConfig();
  config["process.veltor.path"] = custom;
  ASSERT_EQ(Sdk().veltor_init_with_json(kStore, config.dump().c_str()), VELTOR_OK);
  Start(app);
  EXPECT_EQ(Wait(StartOf(app))["report"]["params"]["secret"], "test-secret-91c2");
  for (const std::string& made :
       {Env().root() + "/custom", Env().root() + "/custom/data", custom, custom + "/config"}) {
    EXPECT_EQ(FileMode(made), 0700u) << made;
  }
  EXPECT_NE(::access((custom + "/config/" + AppletIdentify(app)).c_str(), F_OK), 0);  // read, then removed
}

TEST_F(Scenario, ParameterFileOfARuntimeThatEndsUnreadIsRemoved) {
  const std::string app = "vtappendsunread01";
  Env().WriteScript(app, json::array({{{"op", "exit_before_connect"}}}));
  InitStore();
  Start(app);
  EXPECT_TRUE(WaitUntilGone(Env().data_root() + "/config/" + AppletIdentify(app)));
}

}  // namespace
}  // namespace veltor_test
