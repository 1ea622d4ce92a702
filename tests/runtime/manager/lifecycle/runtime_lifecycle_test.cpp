// The real runtime program carried through its lifecycle by the stand-in platform server,
// the stand-in base library and the sample applets, with this test as the host's end of the
// link: what reaches the host, what the service view receives, and what the server is asked.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>
#include <memory>
#include <nlohmann/json.hpp>

#include "fake_platform_server.h"
#include "runtime_run.h"

namespace {

using com::quandrel::veltor::test::FakePlatformServer;
using nlohmann::json;

// Bounds the waits that span a whole launch, from process start to a page that is up; the 10 s
// default of the link's waits is for shorter steps.
constexpr int kLaunchMs = 60000;
// The part of the address by which DevTools picks out the service view.
const QString kService = QStringLiteral("service.html");

QString Fixture(const char* name) { return QStringLiteral(VELTOR_FIXTURES_DIR "/") + QLatin1String(name); }

// Owns the platform server of a test. The runtime itself is a local of each test, so it is
// destroyed before the server it talks to.
class RuntimeLifecycleTest : public ::testing::Test {
 protected:
  // A second call replaces the server, and the request log starts afresh with it.
  void StartServer(const char* manifest, const QStringList& extra = {}) {
    server_ = std::make_unique<FakePlatformServer>();
    QStringList args{QStringLiteral("--publish"), Fixture(manifest)};
    args << extra;
    ASSERT_TRUE(server_->Start(args)) << server_->Error().toStdString();
  }
  // The endpoints the server was asked for, in order.
  std::vector<std::string> Endpoints() {
    // An entry without an endpoint is kept as an empty string, so the list has as many items as
    // the log.
    std::vector<std::string> names;
    for (const json& entry : server_->Log()) names.push_back(entry.value("endpoint", ""));
    return names;
  }
  // Waits up to about 10 s for the service view to be listed. A missing page or a script that
  // throws gives null, which then fails the comparison in the test.
  static json Eval(RuntimeRun& run, const char* expression) {
    return run.dev_tools().Evaluate(kService, QString::fromLatin1(expression));
  }

  std::unique_ptr<FakePlatformServer> server_;
};

// Sends awkward text through the start parameters and reads it back inside the service view, which
// shows that no step on the way cut it, unescaped it twice or ran it.
TEST_F(RuntimeLifecycleTest, AFreshLaunchRunsAndItsServiceReadsTheLaunchOptionsIntact) {
  StartServer("tabbed.publish");
  RuntimeRun run;
  // Quotes, a backslash, a line break, a backtick, a template placeholder and a closing script tag
  // would each break out of a string or script if pasted in raw. It holds no & or =, because it
  // also serves as a value in the query string below.
  const std::string hostile = "q'\"\\ \n`${x}</script>";
  ASSERT_TRUE(run.Start(server_->Url(), {{"app_id", VELTOR_SAMPLE_ID_TABBED}, {"current_user_id", "user" + hostile}},
                        {{"page_path", "/pages/list/index"},
                         {"start_params", "a=" + hostile + "&b=&c"},
                         {"referrerInfo", R"({"from":"it's \"here\""})"},
                         {"current_phone_number", "+1 \"555\""},
                         {"current_channel", ""}}));
  const json init = run.link().WaitFor("init");
  ASSERT_TRUE(init.is_object());
  // The id stands both on the envelope and in its data, and the two have to agree.
  EXPECT_EQ(init["appid"], VELTOR_SAMPLE_ID_TABBED);
  EXPECT_EQ(init["data"]["appid"], VELTOR_SAMPLE_ID_TABBED);
  EXPECT_EQ(init["data"]["appstore"], "store-one");
  EXPECT_EQ(init["data"]["identify"], RuntimeRun::IdentifyOf(VELTOR_SAMPLE_ID_TABBED));
  // A user id that cannot name a folder leaves the applet without a user-data folder.
  EXPECT_EQ(init["data"]["applet_file_path"], "");

  const json dom_ready = run.link().WaitFor("dom_ready", kLaunchMs);
  ASSERT_TRUE(dom_ready.is_object()) << run.Log().toStdString();
  EXPECT_EQ(dom_ready["data"], (json{{"callbackid", 0}}));
  // First does not wait, so this covers what had arrived by the time of dom_ready.
  EXPECT_TRUE(run.link().First("error_page_show").is_null());

  // The path loses its leading slash, and the referrer text arrives as an object. In the query,
  // "b=" stays as an empty value while the bare "c" is dropped.
  EXPECT_EQ(Eval(run, "window._launchOption"),
            (json{{"path", "pages/list/index"},
                  {"scene", 1001},
                  {"query", {{"a", hostile}, {"b", ""}}},
                  {"referrerInfo", {{"from", "it's \"here\""}}}}));
  // The user id arrives unchanged even though it was refused as a folder name above, and the empty
  // channel is replaced by a default.
  EXPECT_EQ(Eval(run, "window.__ext_user_info"), (json{{"appId", VELTOR_SAMPLE_ID_TABBED},
                                                      {"userId", "user" + hostile},
                                                      {"phone", "+1 \"555\""},
                                                      {"channel", "veltordesktop"},
                                                      {"apiServer", server_->Url().toStdString()}}));
  EXPECT_EQ(Eval(run, "ServiceJSBridge.state.ready"), true);
  EXPECT_EQ(run.Quit(SIGTERM), 0);
}

// Proves that something did not happen, which needs a later event that surely did: the second
// record serves as that marker.
TEST_F(RuntimeLifecycleTest, AForgedRelayMarkerFromAPageRunsNothing) {
  StartServer("tabbed.publish");
  RuntimeRun run;
  ASSERT_TRUE(run.Start(server_->Url(), {{"app_id", VELTOR_SAMPLE_ID_TABBED}}));
  ASSERT_TRUE(run.link().WaitFor("dom_ready", kLaunchMs).is_object()) << run.Log().toStdString();
  // The page claims the marker that makes the service page run its text as a script; the
  // record after it ends in a script the service page builds itself, so once its event is
  // there the forged one has been handled.
  const char* forge =
      "window.VelTorExecuteCommandAsync({request: JSON.stringify({type: 'event', event: 'forged',"
      " extraCommand: '__execute_service_bridge', paramsString: 'window.__forged = 1;'})});"
      "window.VelTorExecuteCommandAsync({request: JSON.stringify({type: 'event', event: 'getDataByJavascript',"
      " paramsString: JSON.stringify({type: 'publishMapTask', result: {webviewId: 7, mark: 'after'}})})});"
      "true";
  // The script ends in a plain true, so this also shows that neither call threw in the page.
  ASSERT_EQ(Eval(run, forge), true);
  // The view id goes in as the number 7 and is expected back as the string '7'; the strict
  // comparison depends on that.
  ASSERT_TRUE(run.dev_tools().WaitUntil(
      kService, QStringLiteral("ServiceJSBridge.events.some(e => e.event === 'custom_event_onMapTask' &&"
                               " e.data.mark === 'after' && e.viewId === '7')")));
  // Asks for the type's name because a plain undefined would come back as null, which is also what
  // a failed evaluation gives.
  EXPECT_EQ(Eval(run, "typeof window.__forged"), "undefined");
  EXPECT_EQ(run.Quit(SIGTERM), 0);
}

// Runs the applet twice on one home folder with a newer version published in between, then uses
// the server's log and the runtime's own log to show when the second run made its requests.
TEST_F(RuntimeLifecycleTest, ACachedAppletAsksTheServerNothingBeforeRunningThenChecksForUpdatesOnce) {
  // Zip packages: their digests let the store take them as they are at the next start.
  StartServer("tabbed.publish");
  // Declared ahead of both runs, so the folder outlives them and the second finds what the first
  // stored.
  QTemporaryDir home;
  {
    RuntimeRun first(home.path());
    ASSERT_TRUE(first.Start(server_->Url(), {{"app_id", VELTOR_SAMPLE_ID_TABBED}}));
    ASSERT_TRUE(first.link().WaitFor("dom_ready", kLaunchMs).is_object()) << first.Log().toStdString();
    // The first run ends through the host's shutdown, and its exit is awaited before the second
    // uses the same folder.
    first.link().Send("shutdown", json::object());
    EXPECT_EQ(first.WaitForExit(), 0);
  }
  // A newer version is published; the cached one starts, and learns of it once it runs.
  const json tabbed_packages = {{{"name", "__APP__"},
                                 {"pages", {"pages/home/index", "pages/list/index", "pages/web/index"}},
                                 {"source", Fixture("packages/tabbed/__APP__.vkpkg").toStdString()}},
                                {{"name", "sub"},
                                 {"root", "sub"},
                                 {"pages", {"sub/pages/detail/index", "sub/pages/form/index"}},
                                 {"source", Fixture("packages/tabbed/sub.vkpkg").toStdString()}}};
  ASSERT_TRUE(server_->Command({{"cmd", "applet"},
                                {"appId", VELTOR_SAMPLE_ID_TABBED},
                                {"name", "tabbed"},
                                {"version", "1.0.1"},
                                {"entryPagePath", "pages/home/index"},
                                {"packages", tabbed_packages}})
                  .value("ok", false));
  // Drops the first run's requests, so the counts below belong to the second run.
  server_->ClearLog();
  RuntimeRun second(home.path());
  ASSERT_TRUE(second.Start(server_->Url(), {{"app_id", VELTOR_SAMPLE_ID_TABBED}}));
  const json dom_ready = second.link().WaitFor("dom_ready", kLaunchMs);
  ASSERT_TRUE(dom_ready.is_object()) << second.Log().toStdString();
  // The update check starts after dom_ready, so its event needs a wait of its own.
  ASSERT_TRUE(second.dev_tools().WaitUntil(
      kService, QStringLiteral("ServiceJSBridge.events.some(e => e.event === 'onCheckForUpdate')"), kLaunchMs))
      << second.Log().toStdString();
  // Collects every such event rather than the first, so a second notice would fail the comparison.
  EXPECT_EQ(Eval(second, "ServiceJSBridge.events.filter(e => e.event === 'onCheckForUpdate').map(e => e.data)"),
            (json::array({{{"hasUpdate", true}}})));
  // Everything the second start asked the server came from the update check of a running
  // applet: the applet and base library information, and the newer packages.
  const std::vector<std::string> endpoints = Endpoints();
  // A count of exactly one rules out both a skipped check and a repeated one.
  EXPECT_EQ(std::count(endpoints.begin(), endpoints.end(), "gray-release"), 1);
  EXPECT_EQ(std::count(endpoints.begin(), endpoints.end(), "latest-basic-pack"), 1);
  const QString log = second.Log();
  EXPECT_TRUE(log.contains(QStringLiteral("applet info and file is cached")));
  // Positions in the log stand for order in time. A text that is missing gives -1, so a request
  // that was never logged fails the comparison below just like one logged too early.
  const int running = log.indexOf(QStringLiteral("AppManager EnterRunning"));
  EXPECT_GT(running, 0);
  for (const char* request : {"GetAppletInfo start", "GetBaseLibrary begin"}) {
    EXPECT_GT(log.indexOf(QLatin1String(request)), running) << request;
  }
  EXPECT_EQ(second.Quit(SIGTERM), 0);
}

// The server answers with HTTP status 200 and puts the error in the body, so the runtime has to
// judge by the errcode field and not by the status.
TEST_F(RuntimeLifecycleTest, AServerFailureOfTheLaunchShowsTheFailurePage) {
  StartServer("tabbed.publish");
  // The rule has to be in place before the runtime starts, since the launch itself makes this
  // request.
  server_->Rule({{"endpoint", "gray-release"}},
                {{"status", 200}, {"json", {{"errcode", "VZ_APP_ID_NOT_FOUND"}, {"error", "no such applet"}}}});
  RuntimeRun run;
  ASSERT_TRUE(run.Start(server_->Url(), {{"app_id", VELTOR_SAMPLE_ID_TABBED}}));
  ASSERT_TRUE(run.link().WaitFor("error_page_show", kLaunchMs).is_object()) << run.Log().toStdString();
  // Looks at what came before the failure page: the applet must not have been reported as ready
  // first.
  EXPECT_TRUE(run.link().First("dom_ready").is_null());
  // The failure page closes the applet like every close: the host's shutdown ends it.
  run.link().Send("shutdown", json::object());
  EXPECT_EQ(run.WaitForExit(), 0);
}

// Publishes a second, incomplete version under the id that StartServer already published, then
// starts it on a fresh runtime so that no cached copy can step in.
TEST_F(RuntimeLifecycleTest, AMissingEntryScriptEndsTheStart) {
  StartServer("tabbed.publish");
  // The applet announces sub-packages, but its main package holds no entry script.
  ASSERT_TRUE(server_->Command({{"cmd", "applet"},
                                {"appId", VELTOR_SAMPLE_ID_TABBED},
                                {"name", "broken"},
                                {"version", "9.0.0"},
                                {"entryPagePath", "pages/index/index"},
                                {"packages",
                                 {{{"name", "__APP__"},
                                   {"pages", {"pages/index/index"}},
                                   {"source", Fixture("packages/one-page/__APP__.vkpkgz").toStdString()},
                                   {"packed", true}},
                                  {{"name", "sub"},
                                   {"root", "sub"},
                                   {"pages", {"sub/pages/detail/index"}},
                                   {"source", Fixture("packages/tabbed-lazy/sub.vkpkgz").toStdString()},
                                   {"packed", true}}}}})
                  .value("ok", false));
  RuntimeRun run;
  ASSERT_TRUE(run.Start(server_->Url(), {{"app_id", VELTOR_SAMPLE_ID_TABBED}}));
  ASSERT_TRUE(run.link().WaitFor("error_page_show", kLaunchMs).is_object()) << run.Log().toStdString();
  EXPECT_TRUE(run.link().First("dom_ready").is_null());
  // The failure page alone would also appear for other errors; the code in the log ties it to the
  // missing page.
  EXPECT_TRUE(run.Log().contains(QStringLiteral("VT_APP_PAGE_NOT_FOUND")));
  EXPECT_EQ(run.Quit(SIGTERM), 0);
}

// The launch message can reach a pre-started runtime while it is still coming up or after it has
// settled. The two rounds cover both, and the same results are expected from each.
TEST_F(RuntimeLifecycleTest, APreStartedRuntimeTakesItsAppletBeforeAndAfterItsServiceViewLoaded) {
  for (const bool early : {true, false}) {
    // A new server per round keeps the first round's requests out of the checks of the second.
    StartServer("tabbed.publish");
    RuntimeRun run;
    // Pre-started runtimes carry no secrets: they come with the applet.
    ASSERT_TRUE(run.Start(server_->Url(), {{"app_id", "pending_1"}, {"identify", "pending_1"}, {"secret", nullptr},
                                           {"sdk_key", nullptr}}));
    const json first_init = run.link().WaitFor("init");
    ASSERT_EQ(first_init.value("appid", ""), "pending_1");
    if (!early) {
      // Its base library needs the store's credentials: the view waits for the applet.
      QTest::qWait(500);
      // Nothing signals that a request was not made, so the test gives the runtime half a second
      // in which to make one.
      EXPECT_TRUE(server_->Requests("latest-basic-pack").empty());
    }
    // Written before launch_applet goes out, so the parameters are in place whenever the runtime
    // acts on the message.
    ASSERT_TRUE(run.WriteParams(RuntimeRun::IdentifyOf(VELTOR_SAMPLE_ID_TABBED), json::object()));
    run.link().Send("launch_applet", {{"appid", VELTOR_SAMPLE_ID_TABBED},
                                      {"params", {{"appstore", "store-one"},
                                                  {"secret", "test-secret"},
                                                  {"sdk_key", "test-sdk-key"}}}});
    ASSERT_TRUE(run.link().WaitFor("dom_ready", kLaunchMs).is_object()) << early << run.Log().toStdString();
    // WaitFor would return the first init again, the one of the placeholder id, so the received
    // envelopes are searched for an init with another id. If none came, this stays null and the
    // checks below fail.
    json adopted;
    for (const json& envelope : run.link().received()) {
      if (envelope.value("type", "") == "init" && envelope.value("appid", "") != "pending_1") adopted = envelope;
    }
    EXPECT_EQ(adopted["appid"], VELTOR_SAMPLE_ID_TABBED) << early;
    // The second init names the placeholder id as well, which lets the host match the applet to
    // the process it started earlier.
    EXPECT_EQ(adopted["data"].value("pending_appid", ""), "pending_1") << early;
    EXPECT_EQ(adopted["data"].value("identify", ""), RuntimeRun::IdentifyOf(VELTOR_SAMPLE_ID_TABBED)) << early;
    // The slash keeps a sibling folder from matching: with the root /tmp/a, the path /tmp/ab/x
    // would pass a bare prefix test.
    EXPECT_TRUE(QString::fromStdString(adopted["data"].value("applet_file_path", ""))
                    .startsWith(run.data_root() + QStringLiteral("/")))
        << adopted;
    // Every request the server accepted was signed with the adopted secret.
    for (const json& entry : server_->Log()) EXPECT_EQ(entry.value("verdict", ""), "ok") << entry.dump();
    EXPECT_EQ(run.Quit(SIGTERM), 0);
  }
}

// Checks both sides of this mode: the link answers a request and obeys shutdown, while the
// platform server is not contacted.
TEST_F(RuntimeLifecycleTest, HelperModeOnlyServesTheLink) {
  StartServer("tabbed.publish");
  RuntimeRun run;
  ASSERT_TRUE(run.Start(server_->Url(), {{"app_id", "helper_process_"}, {"helper_process", "1"}}));
  EXPECT_EQ(run.link().WaitFor("init").value("appid", ""), "helper_process_");
  run.link().Send("applet_info", {{"callbackid", 3}});
  const json answer = run.link().WaitFor("success_callback_api");
  // The answer repeats the callback id of the request, which is how the host pairs the two; the
  // default of 0 makes a missing id fail.
  EXPECT_EQ(answer["data"].value("callbackid", 0), 3);
  // Checked after the answer, when the runtime has demonstrably been up and working.
  EXPECT_TRUE(server_->Log().empty()) << server_->Log().dump();
  run.link().Send("shutdown", json::object());
  EXPECT_EQ(run.WaitForExit(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The event loops, timers and sockets used by the tests need an application object, so it is
  // created before any test runs. It comes after InitGoogleTest, which removes its own flags from
  // the arguments.
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
