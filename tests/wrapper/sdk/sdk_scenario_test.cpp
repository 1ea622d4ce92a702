// The SDK library driven through its C interface, with fake runtimes on real sockets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ipc_frame.h"
#include "runtime_link.h"
#include "scenario_fixture.h"
#include "sealed_text.h"
#include "temp_dir.h"

namespace veltor_test {
namespace {

using nlohmann::json;

TEST_F(Scenario, SetUpPreStartsTheHelperRuntimeWithSecretsOffTheCommandLine) {
  Env().WriteScript("helper", json::array({{{"op", "report_start"}}}));
  ASSERT_EQ(Sdk().veltor_sdk_lifecycle(RecordSdkLifecycle, &Log()), VELTOR_OK);
  // Host state a runtime must not inherit: a debug switch, another variable, an open file.
  ::setenv("VELTOR_DEBUG", "TRACE", 1);
  ::setenv("HOST_ONLY_SETTING", "1", 1);
  const int host_file = ::open(Env().bundle().c_str(), O_RDONLY);  // without close-on-exec
  ASSERT_GE(host_file, 3);
  InitStore();
  ::close(host_file);
  Wait(Kind("sdk_lifecycle"));
  const json report = Wait(StartOf("helper_process_"))["report"];

  const json& start = report["start"];
  EXPECT_FALSE(start.contains("secret"));
  EXPECT_FALSE(start.contains("sdk_key"));
  EXPECT_EQ(start["sdk_version"], "1.7.3");
  EXPECT_EQ(start["sock"], Env().SocketPath());
  EXPECT_EQ(report["arguments"].size(), 3u);  // sealed start, then the two sandbox switches
  EXPECT_EQ(report["arguments"][1], "--no-sandbox");
  EXPECT_EQ(report["descriptors"], json::array({0, 1, 2}));
  const json& names = report["environment"];
  for (const char* kept : {"HOME", "XDG_DATA_HOME"}) EXPECT_NE(std::find(names.begin(), names.end(), kept), names.end());
  for (const char* dropped : {"VELTOR_DEBUG", "HOST_ONLY_SETTING", "PATH"}) {
    EXPECT_EQ(std::find(names.begin(), names.end(), dropped), names.end()) << dropped;
  }

  const json& params = report["params"];
  EXPECT_EQ(params["secret"], "test-secret-91c2");
  EXPECT_EQ(params["sdk_key"], "test-app-key-7f3a");
  EXPECT_EQ(params["helper_process"], "1");
  EXPECT_EQ(params["apis"], json::array({"__report"}));
  EXPECT_EQ(params["web_apis"], json::array());
  EXPECT_EQ(params["proxy_methods"], "[]");
  // The parameter file is gone once its runtime has read it: the runtime's "init", which
  // removes it, came before its report.
  const std::string file = Env().data_root() + "/config/" + start["identify"].get<std::string>();
  EXPECT_NE(::access(file.c_str(), F_OK), 0);
  EXPECT_EQ(FileMode(Env().data_root() + "/config"), 0700u);

  // The helper runtime serves the applet list of any store.
  ASSERT_EQ(Sdk().veltor_applet_bind_list(kStore, "office", 1, true, 2, 20, RecordResult, &Log()), VELTOR_OK);
  const json list = Wait(Kind("result"))["data"];
  EXPECT_EQ(list["app_class"], "office");
  EXPECT_EQ(list["page_size"], 20);
  EXPECT_EQ(list["domain"], "https://platform.invalid");
  EXPECT_EQ(Log().Count(Kind("sdk_lifecycle")), 1u);

  // The secrets never reach the log file.
  const std::string log = Env().LogText();
  EXPECT_EQ(log.find("test-secret-91c2"), std::string::npos);
  EXPECT_EQ(log.find("test-app-key-7f3a"), std::string::npos);
}

TEST_F(Scenario, StartInitAndDomReadyRaiseLifecycleAndPreStartAPendingRuntime) {
  const std::string app = "vtappstartready01";
  Env().WriteScript(app, json::array({{{"op", "report_start"}},
                                      {{"op", "send"}, {"type", "dom_ready"}, {"data", {{"callbackid", 3}}}}}));
  InitStore();
  ASSERT_EQ(Sdk().veltor_set_log_level("warn"), VELTOR_OK);
  OnEveryEvent(app);
  Start(app);

  Wait(Lifecycle(kLifecycleStarted, app));
  Wait(Lifecycle(kLifecycleDomReady, app));
  const json start = Wait(StartOf(app))["report"]["start"];
  EXPECT_EQ(start["identify"].get<std::string>().size(), 32u);
  EXPECT_EQ(ReceivedData("set_log_level"), (json{{"level", "warn"}}));

  EXPECT_EQ(Sdk().veltor_is_applet_open(app.c_str()), 1);
  const std::string path = "/applets/" + app;
  ASSERT_EQ(Sdk().veltor_applet_path_size(app.c_str()), static_cast<int>(path.size()) + 1);
  std::string buffer(path.size() + 1, 'x');
  EXPECT_EQ(Sdk().veltor_applet_path(app.c_str(), buffer.data()), VELTOR_OK);
  EXPECT_STREQ(buffer.c_str(), path.c_str());
  EXPECT_EQ(Sdk().veltor_register_lifecycle(app.c_str(), kLifecycleClosed, RecordLifecycle, &Log()),
            VELTOR_ERROR_APPID_NO_EXISTS);

  // Starting it again shows it instead.
  EXPECT_EQ(Sdk().veltor_start_applet(kStore, app.c_str()), VELTOR_ERROR_APPLET_RUNNING);
  EXPECT_TRUE(ReceivedData("show_applet").is_null());
}

// Host API handler that answers at once, from inside the call.
void AnsweringApi(const char* api, const char*, void*, int callback_id) {
  const std::string name = api;
  VelTorParams answer = Sdk().veltor_create_params();
  if (name == "failApi") {
    Sdk().veltor_params_set(answer, "errMsg", "no");
    Sdk().veltor_callback_failure(callback_id, answer);
  } else {
    Sdk().veltor_params_set(answer, "name", "n");
    Sdk().veltor_callback_success(callback_id, answer);
  }
  Sdk().veltor_destory_params(answer);
}

TEST_F(Scenario, HostApiCallsAnswersAndQueries) {
  const std::string app = "vtapphostcalls001";
  Env().WriteScript(
      app, json::array({
               {{"op", "send"}, {"type", "invoke_api"}, {"data", {{"event", "getUser"}, {"data", "{\"id\":1}"}, {"callback_id", 41}}}},
               {{"op", "expect"}, {"type", "success_callback_api"}, {"report", true}},
               {{"op", "send"}, {"type", "invoke_api"}, {"data", {{"event", "failApi"}, {"data", "{}"}, {"callback_id", 42}}}},
               {{"op", "expect"}, {"type", "failure_callback_api"}, {"report", true}},
               {{"op", "send"}, {"type", "invoke_web_api"}, {"data", {{"event", "webOnly"}, {"data", "{}"}, {"callback_id", 43}}}},
           }));
  Sdk().veltor_register_api(kVelTorAppletApi, " getUser ,failApi", AnsweringApi, nullptr);
  Sdk().veltor_register_api_v2(kVelTorWebViewApi, "webOnly", RecordApiV2, &Log());
  InitStore();
  Start(app);

  EXPECT_EQ(ReceivedData("success_callback_api"), (json{{"callback_id", 41}, {"data", {{"name", "n"}}}}));
  EXPECT_EQ(ReceivedData("failure_callback_api"), (json{{"callback_id", 42}, {"data", {{"errMsg", "no"}}}}));
  const json web = Wait(Kind("api"));
  EXPECT_EQ(web["api"], "webOnly");
  EXPECT_EQ(web["appid"], app);

  Tagged invoke{&Log(), "invoke"}, performance{&Log(), "performance"}, info{&Log(), "info"}, search{&Log(), "search"};
  EXPECT_EQ(Sdk().veltor_invoke_api(kVelTorWebViewApi, app.c_str(), "pageFn", "{\"k\":1}", RecordTaggedResult, &invoke), 0);
  EXPECT_EQ(Wait(Tag("invoke"))["text"], json("{\"k\":1}").dump());
  // A kind of API the library does not know could never be answered: refused, not stored.
  EXPECT_EQ(Sdk().veltor_invoke_api(static_cast<VelTorApiType>(2), app.c_str(), "pageFn", "{}", RecordTaggedResult,
                                    &invoke),
            VELTOR_ERROR_INVALID_PARAM);
  EXPECT_EQ(Sdk().veltor_performance_record(app.c_str(), RecordTaggedResult, &performance), 0);
  EXPECT_EQ(Wait(Tag("performance"))["data"][0]["entry_type"], "navigation");
  EXPECT_EQ(Sdk().veltor_applet_info(app.c_str(), RecordTaggedResult, &info), 0);
  EXPECT_EQ(Wait(Tag("info"))["data"]["name"], "Demo");
  EXPECT_EQ(Sdk().veltor_search_app(app.c_str(), "news", RecordTaggedResult, &search), 0);
  EXPECT_EQ(Wait(Tag("search"))["data"]["search_text"], "news");

  EXPECT_EQ(Sdk().veltor_send_custom_event(app.c_str(), "it's"), 0);
  EXPECT_EQ(ReceivedData("custom_event"), (json{{"params", "it's"}}));
  Tagged event{&Log(), "event"};
  EXPECT_EQ(Sdk().veltor_call_applet_event(app.c_str(), "onTap", "{}", RecordTaggedResult, &event), 0);
  EXPECT_EQ(ReceivedData("call_applet_event")["event"], "onTap");

  EXPECT_EQ(Sdk().veltor_invoke_back(app.c_str(), RecordBack, &Log()), 0);
  EXPECT_EQ(Wait(Kind("back"))["text"], "{\"close_window\":true}");
  // The runtime answers window geometry only to an integer kind 0.
  EXPECT_EQ(Sdk().veltor_applet_proc_info(app.c_str(), kVelTorProcInfoWindowGeometry, "{}", RecordCustomInfo, &Log()), 0);
  EXPECT_EQ(Wait(Kind("custom_info"))["text"], "{\"height\":400,\"width\":300,\"x\":10,\"y\":20}");
  EXPECT_EQ(Sdk().veltor_applet_proc_info(app.c_str(), kVelTorProcInfoWindowGeometry, "", RecordCustomInfo, &Log()),
            VELTOR_ERROR_CUSTOM_INFO_FAILED);
  EXPECT_EQ(Log().Count(Tag("event")), 0u);
  EXPECT_EQ(Log().Count(Tag("invoke")), 1u);
}

// Proxy handler: fails calls whose params ask for it, records the answer to notifications.
void AnsweringProxy(const char* appid, const char* method, void* user_data, int callback_id, const char* params) {
  RecordProxy(appid, method, user_data, callback_id, params);
  const json request = json::parse(params);
  VelTorParams answer = Sdk().veltor_create_params();
  if (request.contains("fail")) {
    Sdk().veltor_params_set(answer, "errMsg", "getOffline:fail no package");
    Sdk().veltor_callback_failure(callback_id, answer);
  } else {
    Sdk().veltor_params_set(answer, "path", "/p");
    const int result = Sdk().veltor_callback_success(callback_id, answer);
    if (request.contains("note")) Log().Add(json{{"kind", "note_answer"}, {"result", result}});
  }
  Sdk().veltor_destory_params(answer);
}

TEST_F(Scenario, ProxyMethodAnswersAndFailuresEndTheRuntimesCall) {
  const std::string app = "vtappproxycalls01";
  auto proxy = [](const json& params, int id) {
    json data{{"type", "getOffline"}, {"params", params}};
    if (id > 0) data["id"] = id;
    return json{{"op", "send"}, {"type", "request_proxy_method"}, {"data", data}};
  };
  const json expect{{"op", "expect"}, {"type", "request_proxy_method"}, {"report", true}};
  Env().WriteScript(app, json::array({proxy({{"n", 1}}, 5), expect, proxy({{"fail", true}}, 6), expect,
                                      proxy({{"note", true}}, 0)}));
  ASSERT_EQ(Sdk().veltor_register_proxy("getOffline", AnsweringProxy, &Log()), VELTOR_OK);
  InitStore();
  Start(app);

  ASSERT_TRUE(Log().WaitForCount(Report("received", "request_proxy_method"), 2));
  const auto answers = Log().Snapshot();
  std::vector<json> data;
  for (const json& event : answers) {
    if (Report("received", "request_proxy_method")(event)) data.push_back(event["report"]["message"]["data"]);
  }
  EXPECT_EQ(data[0], (json{{"callback_id", 5}, {"data", {{"path", "/p"}}}}));
  EXPECT_EQ(data[1], (json{{"callback_id", 6}, {"data", {{"errMsg", "getOffline:fail no package"}}}}));
  // A notification reaches the host, but its answer has nowhere to go.
  EXPECT_EQ(Wait(Kind("note_answer"))["result"], VELTOR_ERROR_FAILED);
  EXPECT_EQ(Wait(Kind("proxy"))["appid"], app);
}

TEST_F(Scenario, PreStartedRuntimeIsHandedTheNextAppletWithLaunchApplet) {
  const std::string first = "vtapppendingfirst";
  const std::string second = "vtapppendingnext1";
  Env().WriteScript(first, json::array({{{"op", "send"}, {"type", "dom_ready"}, {"data", json::object()}}}));
  Env().WriteScript("pending", json::array({{{"op", "adopt"}}}));
  Env().WriteScript(second, json::array({{{"op", "report_start"}}}));
  InitStore();
  Start(first);  // its "dom_ready" pre-starts a runtime for the store

  // A pre-started runtime shows the host nothing until it has an applet, so the host cannot
  // wait for it to announce itself; a start before that spawns a runtime of its own. Such a
  // runtime is closed and the start made again, until the pending runtime takes it.
  const auto outcome = [&](const json& event) { return Report("launched")(event) || StartOf(second)(event); };
  int attempts = 0;
  while (Log().Count(Report("launched")) == 0 && attempts < 50) {
    ++attempts;
    ASSERT_EQ(Sdk().veltor_register_lifecycle(second.c_str(), kLifecycleStarted, RecordLifecycle, &Log()), 0);
    Start(second);
    ASSERT_TRUE(Log().WaitForCount(outcome, attempts));
    if (Log().Count(Report("launched")) == 0) {
      ASSERT_EQ(Sdk().veltor_close_applet(second.c_str()), 0);
    }
  }
  const json launched = Wait(Report("launched"))["report"];
  EXPECT_EQ(launched["start"]["app_id"].get<std::string>().rfind("pending_", 0), 0u);
  EXPECT_FALSE(launched["start"].contains("secret"));
  // The pre-started runtime's own parameter file carried no secrets: they came with the applet.
  EXPECT_TRUE(launched["params"].is_object());
  EXPECT_FALSE(launched["params"].contains("secret") || launched["params"].contains("sdk_key")) << launched["params"];
  const json& launch = launched["message"]["data"];
  EXPECT_EQ(launch["appid"], second);
  EXPECT_EQ(launch["params"]["app_id"], second);
  EXPECT_EQ(launch["params"]["secret"], "test-secret-91c2");
  EXPECT_FALSE(launch["params"].contains("sdk_version"));
  // The runtime announced the applet (raising "started") before it reported, and the
  // applet's parameter file went with that announcement.
  EXPECT_EQ(Log().Count(Lifecycle(kLifecycleStarted, second)), static_cast<std::size_t>(attempts));
  EXPECT_EQ(Sdk().veltor_is_applet_open(second.c_str()), 1);
  const std::string identify = com::quandrel::veltor::platform::Sha256Hex(second).substr(0, 32);
  const std::string file = Env().data_root() + "/config/" + identify;
  EXPECT_NE(::access(file.c_str(), F_OK), 0);
}

// A start handed to a pre-started runtime returned 0: when that runtime ends before it
// announces the applet, the host hears the applet close all the same.
TEST_F(Scenario, APreStartedRuntimeThatEndsBeforeAnnouncingItsAppletClosesIt) {
  const std::string first = "vtapppendingdies1";
  const std::string second = "vtapppendinglost1";
  Env().WriteScript(first, json::array({{{"op", "send"}, {"type", "dom_ready"}, {"data", json::object()}}}));
  Env().WriteScript("pending", json::array({{{"op", "expect"}, {"type", "launch_applet"}}, {{"op", "exit"}}}));
  Env().WriteScript(second, json::array({{{"op", "report_start"}}}));
  InitStore();
  Start(first);  // its "dom_ready" pre-starts a runtime for the store

  // Until the pre-started runtime takes the start (see the case above), a start spawns a
  // runtime of its own, which is closed again.
  const auto closed = Lifecycle(kLifecycleClosed, second);
  int attempts = 0;
  while (Log().Count(closed) == 0 && attempts < 50) {
    ++attempts;
    ASSERT_EQ(Sdk().veltor_register_lifecycle(second.c_str(), kLifecycleAny, RecordLifecycle, &Log()), 0);
    Start(second);
    ASSERT_TRUE(Log().WaitForCount([&](const json& e) { return closed(e) || StartOf(second)(e); }, attempts));
    if (Log().Count(closed) == 0) {
      ASSERT_EQ(Sdk().veltor_close_applet(second.c_str()), 0);
    }
  }
  EXPECT_EQ(Log().Count(closed), 1u);
  EXPECT_EQ(Log().Count(Lifecycle(kLifecycleStarted, second)), static_cast<std::size_t>(attempts - 1));
  EXPECT_EQ(Sdk().veltor_is_applet_open(second.c_str()), 0);
  // The applet's parameter file went with the runtime that never read it.
  const std::string identify = com::quandrel::veltor::platform::Sha256Hex(second).substr(0, 32);
  EXPECT_NE(::access((Env().data_root() + "/config/" + identify).c_str(), F_OK), 0);
}

TEST_F(Scenario, ShowHideFramesetAndCloseWithAndWithoutCallback) {
  const std::string app = "vtappshowhide0001";
  const std::string other = "vtappclosesync001";
  OnEveryEvent(app);
  OnEveryEvent(other);
  InitStore();
  Start(app);
  Start(other);
  Wait(Lifecycle(kLifecycleStarted, app));
  Wait(Lifecycle(kLifecycleStarted, other));

  EXPECT_EQ(Sdk().veltor_show_applet(app.c_str()), 0);
  Wait(Lifecycle(kLifecycleShown, app));
  EXPECT_EQ(ReceivedData("show_applet"), (json{{"flags", 0}}));
  EXPECT_EQ(Sdk().veltor_show_applet_v2(app.c_str(), 3), 0);
  ASSERT_TRUE(Log().WaitForCount(Lifecycle(kLifecycleShown, app), 2));
  EXPECT_EQ(Sdk().veltor_hide_applet(app.c_str()), 0);
  Wait(Lifecycle(kLifecycleHidden, app));
  EXPECT_EQ(ReceivedData("hide_applet"), json::object());
  EXPECT_EQ(Sdk().veltor_frameset_stretch(app.c_str(), 19), INVALID_STRETCH_NUMBER);
  EXPECT_EQ(Sdk().veltor_frameset_stretch(app.c_str(), 80), 0);
  EXPECT_EQ(ReceivedData("frameset_stretch"), (json{{"stretch", 80}}));
  EXPECT_EQ(Sdk().veltor_frameset_swap(app.c_str()), 0);
  EXPECT_EQ(ReceivedData("frameset_swap"), json::object());

  EXPECT_EQ(Sdk().veltor_close_applet_async(app.c_str(), RecordClose, &Log()), 0);
  const json closed = Wait(Kind("closed"));
  EXPECT_EQ(closed["appid"], app);
  EXPECT_EQ(closed["result"], 0);
  EXPECT_EQ(Sdk().veltor_is_applet_open(app.c_str()), 0);
  EXPECT_EQ(Log().Count(Lifecycle(kLifecycleClosed, app)), 0u);

  EXPECT_EQ(Sdk().veltor_close_applet(other.c_str()), 0);
  EXPECT_EQ(Sdk().veltor_close_applet(other.c_str()), VELTOR_ERROR_APPID_NO_EXISTS);
}

json InitData(const std::string& appid, const std::string& identify) {
  return json{{"appid", appid}, {"appstore", kStore}, {"identify", identify}, {"applet_file_path", "/" + identify}};
}

TEST_F(Scenario, SecondRuntimeAnnouncingTheSameAppletReplacesTheFirst) {
  const std::string app = "vtapptworuntimes1";
  OnEveryEvent(app);
  Sdk().veltor_register_api(kVelTorAppletApi, "hostCall", RecordApi, &Log());
  InitStore();
  RuntimeLink first, second;
  first.appid = second.appid = app;
  ASSERT_TRUE(first.Connect(Env().SocketPath()));
  first.Send("init", InitData(app, "one"));
  Wait(Lifecycle(kLifecycleStarted, app));
  // A request the first runtime leaves open, and a call of the first runtime the host has
  // not answered yet.
  Tagged open_request{&Log(), "open"};
  EXPECT_EQ(Sdk().veltor_call_applet_event(app.c_str(), "onTap", "{}", RecordTaggedResult, &open_request), 0);
  EXPECT_EQ(first.Receive()["type"], "call_applet_event");
  first.Send("invoke_api", json{{"event", "hostCall"}, {"data", "{}"}, {"callback_id", 77}});
  const int call = Wait(Kind("api"))["callback_id"];

  ASSERT_TRUE(second.Connect(Env().SocketPath()));
  second.Send("init", InitData(app, "two"));
  // The replaced runtime's link is ended, and the request left open on it ends with the
  // lost-link failure.
  EXPECT_TRUE(first.Receive().is_null());
  EXPECT_EQ(Wait(Tag("open"))["data"]["errCode"], VELTOR_ERROR_CONNECTION_LOST);
  // The lifecycle handlers belong to the applet: the second runtime raised "started" too.
  ASSERT_TRUE(Log().WaitForCount(Lifecycle(kLifecycleStarted, app), 2));
  // The host's late answer to the first runtime's call reaches nobody.
  VelTorParams answer = Sdk().veltor_create_params();
  EXPECT_EQ(Sdk().veltor_callback_success(call, answer), VELTOR_ERROR_APPID_NO_EXISTS);
  Sdk().veltor_destory_params(answer);
  std::string path(16, '\0');
  EXPECT_EQ(Sdk().veltor_applet_path(app.c_str(), path.data()), 0);
  EXPECT_STREQ(path.c_str(), "/two");

  // Requests now reach the second runtime (the late answer never came before them), and its
  // answers reach the host.
  Tagged info{&Log(), "info"};
  EXPECT_EQ(Sdk().veltor_applet_info(app.c_str(), RecordTaggedResult, &info), 0);
  const json request = second.Receive();
  ASSERT_EQ(request["type"], "applet_info");
  second.Send("success_callback_api", json{{"callbackid", request["data"]["callbackid"]}, {"data", {{"name", "two"}}}});
  EXPECT_EQ(Wait(Tag("info"))["data"]["name"], "two");
  // The end of the first runtime's link closed nothing: it is not the applet's link any more.
  EXPECT_EQ(Log().Count(Lifecycle(kLifecycleClosed, app)), 0u);
  EXPECT_EQ(Sdk().veltor_is_applet_open(app.c_str()), 1);
  EXPECT_EQ(Log().Count(Tag("open")), 1u);
}

TEST_F(Scenario, RuntimeKilledMidFrameClosesItsClientAndNothingHangs) {
  const std::string app = "vtappkilledmid001";
  Env().WriteScript(app, json::array({{{"op", "kill_mid_frame"}}}));
  ASSERT_EQ(Sdk().veltor_register_lifecycle(app.c_str(), kLifecycleClosed, RecordLifecycle, &Log()), 0);
  InitStore();
  Start(app);
  Wait(Lifecycle(kLifecycleClosed, app));
  EXPECT_EQ(Sdk().veltor_is_applet_open(app.c_str()), 0);
  EXPECT_EQ(Sdk().veltor_close_applet(app.c_str()), VELTOR_ERROR_APPID_NO_EXISTS);
  EXPECT_EQ(Sdk().veltor_close_all_applet(), 0);
}

TEST_F(Scenario, OversizedFrameFailsTheLinkAndThePendingCloseGetsConnectionLost) {
  const std::string app = "vtappoversized001";
  ASSERT_EQ(Sdk().veltor_register_lifecycle(app.c_str(), kLifecycleStarted, RecordLifecycle, &Log()), 0);
  InitStore();
  RuntimeLink runtime;
  runtime.appid = app;
  ASSERT_TRUE(runtime.Connect(Env().SocketPath()));
  runtime.Send("init", InitData(app, "big"));
  Wait(Lifecycle(kLifecycleStarted, app));
  ASSERT_EQ(Sdk().veltor_close_applet_async(app.c_str(), RecordClose, &Log()), 0);
  EXPECT_EQ(runtime.Receive()["type"], "shutdown");
  runtime.WriteRaw(std::string("\xff\xff\xff\xff", 4));  // announces 4 GiB
  EXPECT_EQ(Wait(Kind("closed"))["result"], VELTOR_ERROR_CONNECTION_LOST);
}

TEST_F(Scenario, RuntimeThatStopsReadingIsCutOffInsteadOfBlockingTheHost) {
  const std::string app = "vtappstoppedread1";
  ASSERT_EQ(Sdk().veltor_register_lifecycle(app.c_str(), kLifecycleAny, RecordLifecycle, &Log()), 0);
  InitStore();
  RuntimeLink runtime;  // reads nothing until the end
  runtime.appid = app;
  ASSERT_TRUE(runtime.Connect(Env().SocketPath()));
  runtime.Send("init", InitData(app, "stuck"));
  Wait(Lifecycle(kLifecycleStarted, app));
  // Once the socket buffers are full a write waits a bounded time, then the link is ended.
  const std::string big(256 * 1024, 'e');
  int sent = 0;
  int result = VELTOR_OK;
  for (int i = 0; i < 64 && result == VELTOR_OK; ++i) {
    result = Sdk().veltor_send_custom_event(app.c_str(), big.c_str());
    if (result == VELTOR_OK) ++sent;
  }
  EXPECT_EQ(result, VELTOR_ERROR_APPID_NO_EXISTS);
  Wait(Lifecycle(kLifecycleClosed, app));
  // Every event reported as sent reached the runtime whole; the one cut short was reported
  // as the failure it was.
  int received = 0;
  for (json message = runtime.Receive(); !message.is_null(); message = runtime.Receive()) {
    if (message["type"] == "custom_event") ++received;
  }
  EXPECT_EQ(received, sent);
}

TEST_F(Scenario, PeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  Env().WriteScript("helper", json::array({{{"op", "report_start"}}}));
  InitStore();
  Wait(Kind("report"));  // the helper runtime is connected: the server runs
  // The socket folder stays private; another user reaches the socket through a link in a
  // folder of its own, as it would have to through a weakened folder.
  TempDir open_dir;
  ::chmod(open_dir.path().c_str(), 0755);
  const std::string alias = open_dir / "alias.sock";
  ASSERT_EQ(::link(Env().SocketPath().c_str(), alias.c_str()), 0);
  ::chmod(alias.c_str(), 0777);
  const std::string app = "vtappotheruser001";
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(2);
    RuntimeLink peer;
    peer.appid = app;
    if (!peer.Connect(alias)) ::_exit(3);
    peer.Send("init", InitData(app, "intruder"));
    ::_exit(peer.Receive().is_null() ? 0 : 4);  // the server closed the link
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Sdk().veltor_is_applet_open(app.c_str()), 0);
}

TEST_F(Scenario, StartByQrCodeCarriesTheCodeInTheParameterFile) {
  const std::string code = "vtappqrcodestart1";  // the stand-in runtime resolves a code to itself
  Env().WriteScript(code, json::array({{{"op", "report_start"}}}));
  InitStore();
  ASSERT_EQ(Sdk().veltor_start_applet_qrcode(kStore, code.c_str(), "user-7"), 0);
  const json report = Wait([&](const json& event) {
    return Report("start")(event) && event["report"]["params"].value("qr_code", "") == code;
  })["report"];
  EXPECT_EQ(report["start"]["app_id"], "");
  EXPECT_EQ(report["params"]["qr_user_id"], "user-7");
  const std::string identify = report["start"]["identify"];
  EXPECT_EQ(identify.find('_'), 32u);
  EXPECT_EQ(Sdk().veltor_start_applet_qrcode(kStore, "", nullptr), VELTOR_ERROR_QRCODE_EMPTY);
}

TEST_F(Scenario, NavigationStartsTheTargetOrNotifiesItAndRefusesUnsafeIds) {
  const std::string caller = "vtappnavcaller001";
  const std::string target = "vtappnavtarget001";
  auto navigate = [](const std::string& app_id) {
    return json{{"op", "send"},
                {"type", "navigate_to_mini_program"},
                {"data", {{"appId", app_id}, {"path", "pages/a?x=1"}, {"appstore", kStore}, {"extraData", {{"k", 1}}}}}};
  };
  Env().WriteScript(caller, json::array({navigate("../../escape/appid"), navigate(target)}));
  Env().WriteScript(target, json::array({{{"op", "report_start"}}}));
  InitStore();
  Start(caller);
  const json params = Wait(StartOf(target))["report"]["params"];
  EXPECT_EQ(params["page_path"], "pages/a");
  EXPECT_EQ(params["start_params"], "x=1");
  EXPECT_EQ(json::parse(params["referrerInfo"].get<std::string>()), (json{{"appId", caller}, {"extraData", {{"k", 1}}}}));
  // The caller's navigations are handled in order: the unsafe one was refused before the
  // target's runtime was started, and nothing was started for it.
  const std::vector<std::string> spawns = Env().Spawns();
  EXPECT_EQ(std::count(spawns.begin(), spawns.end(), "../../escape/appid"), 0);
  EXPECT_EQ(Sdk().veltor_is_applet_open("../../escape/appid"), 0);
}

TEST_F(Scenario, RestartSpawnsOurOwnRuntimeOnOurOwnSocket) {
  const std::string app = "vtapprestarted001";
  // The request names a foreign program and a foreign socket; neither is used.
  Env().WriteScript(app, json::array({{{"op", "report_start"}},
                                      {{"op", "restart_once"}, {"path", "/usr/bin"}, {"sock", "/tmp/elsewhere.sock"}}}));
  OnEveryEvent(app);
  InitStore();
  Start(app);
  ASSERT_TRUE(Log().WaitForCount(StartOf(app), 2));
  for (const json& event : Log().Snapshot()) {
    if (!StartOf(app)(event)) continue;
    EXPECT_EQ(event["report"]["start"]["sock"], Env().SocketPath());
    // Each runtime read the parameter file with the secrets: the restart wrote it again.
    EXPECT_EQ(event["report"]["params"].value("secret", ""), "test-secret-91c2");
  }
  // The host's handlers stay with the applet: the runtime that replaced the first raised
  // "started" to them, and the first's end closed nothing.
  ASSERT_TRUE(Log().WaitForCount(Lifecycle(kLifecycleStarted, app), 2));
  EXPECT_EQ(Log().Count(Lifecycle(kLifecycleClosed, app)), 0u);
  EXPECT_EQ(Sdk().veltor_is_applet_open(app.c_str()), 1);
}

TEST_F(Scenario, RefusedRestartClosesTheAppletForTheHost) {
  const std::string app = "vtapprestartbad01";
  Env().WriteScript(app, json::array({{{"op", "restart_once"}, {"identify", "../escape"}}}));
  OnEveryEvent(app);
  InitStore();
  Start(app);
  Wait(Lifecycle(kLifecycleClosed, app));
  EXPECT_EQ(Sdk().veltor_is_applet_open(app.c_str()), 0);
  const std::vector<std::string> spawns = Env().Spawns();
  EXPECT_EQ(std::count(spawns.begin(), spawns.end(), app), 1);
}

}  // namespace
}  // namespace veltor_test
