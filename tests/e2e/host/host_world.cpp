/*
 * Drives the SDK library as a host program would and turns its callbacks into a log that tests can
 * wait on. The constructor prepares environment, library, guard and server; Init then configures a
 * store with that server's address, and Start launches an applet in it. Lifecycle callbacks and
 * the sample API handlers write to events_, which WaitLifecycle, LifecycleCount and WaitReport
 * read. Runtime processes are looked up afresh on each call instead. DatabaseIntegrity stands
 * apart and checks a data root on disk.
 */
#include "host_world.h"

#include <QStringList>
#include <QTcpServer>

#include <veltor/veltor_settings.h>

#include <cstdio>

#include "event_waits.h"
#include "runtime_run.h"
#include "temp_dir.h"

namespace veltor_test {

namespace fs = std::filesystem;
using nlohmann::json;

// Members are initialised in the order the class declares them, so env_ exists by the time bundle_
// asks it for the launcher's bundle.
HostWorld::HostWorld(const QString& server_url, const std::string& launcher)
    : env_(launcher.empty() ? std::string(VELTOR_RUNTIME_PROGRAM) : launcher),
      program_(fs::canonical(VELTOR_RUNTIME_PROGRAM)),
      server_url_(server_url),
      bundle_(launcher.empty() ? std::string(VELTOR_BUNDLE) : env_.bundle()) {
  // The environment is in place before the library's load hook reads it.
  sdk_ = std::make_unique<SdkLibrary>(VELTOR_SDK_LIBRARY);
  guard_ = std::make_unique<RuntimeGuard>(program_);
  // With a server passed in, server_ is never started; the guard is made above this return so that
  // both paths have one.
  if (!server_url_.isEmpty()) return;
  server_.Start({QStringLiteral("--publish"), QStringLiteral(VELTOR_FIXTURES_DIR "/samples.publish")});
  server_url_ = server_.Url();
}

// The guard goes before the server, so the server is still up while the guard is torn down.
HostWorld::~HostWorld() {
  guard_.reset();
  server_.Stop();
}

std::string HostWorld::FreePort() { return RuntimeRun::FreePort().toStdString(); }

int HostWorld::Init(const json& extra, const std::string& store_name) {
  sdk_->veltor_sdk_lifecycle(RecordSdkLifecycle, &events_);
  json store{{"appkey", "test-sdk-key"},
             {"secret", "test-secret"},
             {"domain", server_url_.toStdString()},
             {"exe_path", bundle_},
             {"enable_sandbox", "0"}};
  // A merge patch adds or replaces members, and a null in `extra` removes one: {"enable_sandbox":
  // null} drops that key from the store.
  store.merge_patch(extra);
  return sdk_->veltor_init_with_json(store_name.c_str(), store.dump().c_str());
}

std::string HostWorld::Start(const std::string& appid, const json& settings, const std::string& store,
                             bool debugging) {
  // Registered before the start below, so that the applet's first events are not missed.
  sdk_->veltor_register_lifecycle(appid.c_str(), kLifecycleAny, RecordLifecycle, &events_);
  const std::string port = debugging ? FreePort() : std::string("-");
  VelTorParams params = sdk_->veltor_create_params();
  if (debugging) {
    sdk_->veltor_params_set(params, "remote_debug", "1");
    sdk_->veltor_params_set(params, "remote_debug_port", port.c_str());
  }
  for (const auto& [key, value] : settings.items()) {
    // Strings go as they are, since dump() would put quotes around them; other values go as JSON
    // text, so true becomes "true" and 5 becomes "5".
    sdk_->veltor_params_set(params, key.c_str(), value.is_string() ? value.get<std::string>().c_str() : value.dump().c_str());
  }
  const int result = sdk_->veltor_start_applet_params(store.c_str(), appid.c_str(), params);
  // Released on success and failure alike, before the result is looked at.
  sdk_->veltor_destory_params(params);
  return result == VELTOR_OK ? port : std::string();
}

bool HostWorld::WaitLifecycle(int event, const std::string& appid, std::size_t count, std::chrono::seconds limit) {
  return events_.WaitForCount(Lifecycle(event, appid), count, limit);
}

std::size_t HostWorld::LifecycleCount(int event, const std::string& appid) {
  return events_.Count(Lifecycle(event, appid));
}

std::optional<Runtime> HostWorld::RuntimeFor(const std::string& appid) const {
  const std::vector<Runtime> running = Runtimes();
  const Runtime* found = RuntimeOf(running, appid);
  // Copied out, because the list searched is local to this call.
  return found ? std::optional<Runtime>(*found) : std::nullopt;
}

}  // namespace veltor_test

namespace veltor_test {

bool HostWorld::WaitPendingReady(std::chrono::seconds limit) const {
  return WaitForFiles(
      env_.data_root(),
      [this] {
        for (const Runtime& runtime : Runtimes()) {
          if (!runtime.start.is_object()) continue;  // ending: its start text is gone
          // Despite its name this holds the "app_id" member; the parameter file checked below is
          // named by the separate "identify" member.
          const std::string identify = runtime.start.value("app_id", "");
          if (identify.rfind("pending_", 0) != 0) continue;
          std::error_code error;
          if (!fs::exists(env_.data_root() + "/config/" + runtime.start.value("identify", ""), error)) return true;
        }
        return false;
      },
      limit);
}

}  // namespace veltor_test

namespace veltor_test {
namespace {

// A host API handler's view of its world.
HostWorld* WorldOf(void* user_data) { return static_cast<HostWorld*>(user_data); }

// Text that is not JSON is kept as a JSON string, and null becomes "". Readers must therefore
// check the type before asking for members, as WaitReport does.
nlohmann::json Parsed(const char* params) {
  json value = json::parse(params ? params : "", nullptr, false);
  return value.is_discarded() ? json(params ? params : "") : value;
}

void OnSampleReport(const char*, const char* params, void* user_data, int callback_id, const char* appid) {
  HostWorld* world = WorldOf(user_data);
  // Logged before the answer is sent, so the report is already recorded when the page hears back.
  world->events().Add(json{{"kind", "sample_report"}, {"appid", appid ? appid : ""}, {"report", Parsed(params)}});
  world->Answer(callback_id, json::object());
}

void OnBaseSetting(const char*, const char*, void* user_data, int callback_id, const char*) {
  WorldOf(user_data)->Answer(callback_id, {{"data", HostWorld::BaseSetting().dump()}});
}

void OnWebviewTest(const char*, const char* params, void* user_data, int callback_id, const char* appid) {
  HostWorld* world = WorldOf(user_data);
  world->events().Add(json{{"kind", "webview_test"}, {"appid", appid ? appid : ""}, {"params", Parsed(params)}});
  world->Answer(callback_id, {{"echoed", "true"}});
}

}  // namespace

const json& HostWorld::BaseSetting() {
  static const json setting{{"theme_color", "#125AFF"}, {"functionality_disable", json::array({"about"})}};
  return setting;
}

// Each handler gets this world as its user data, so the world must outlive any call the library
// makes to them.
void HostWorld::ServeSampleApis() {
  sdk_->veltor_register_api_v2(kVelTorAppletApi, "sample_report", OnSampleReport, this);
  sdk_->veltor_register_api_v2(kVelTorAppletApi, "base_setting", OnBaseSetting, this);
  sdk_->veltor_register_api_v2(kVelTorWebViewApi, "webview_test", OnWebviewTest, this);
}

void HostWorld::Answer(int callback_id, const json& answer) {
  VelTorParams params = sdk_->veltor_create_params();
  for (const auto& [key, value] : answer.items()) {
    // Only integers take this road, and they must fit an int: 7 is set as a number, while 1.5 and
    // true go as the texts "1.5" and "true".
    if (value.is_number_integer()) {
      sdk_->veltor_params_set_int(params, key.c_str(), value.get<int>());
    } else {
      sdk_->veltor_params_set(params, key.c_str(), value.is_string() ? value.get<std::string>().c_str() : value.dump().c_str());
    }
  }
  // Every answer counts as a success; an empty object, as OnSampleReport sends, just carries no
  // members.
  sdk_->veltor_callback_success(callback_id, params);
  sdk_->veltor_destory_params(params);
}

json HostWorld::WaitReport(const std::string& appid, const std::string& step, std::chrono::seconds limit) {
  const json found = events_.WaitFor(
      [&](const json& event) {
        // The order of these tests matters: only sample reports are sure to have a "report"
        // member, and value() throws on a report that is not an object.
        return event.value("kind", "") == "sample_report" && event.value("appid", "") == appid &&
               event["report"].is_object() && event["report"].value("step", "") == step;
      },
      limit);
  return found.is_object() ? found["report"] : json();
}

// Returns the library's code for the sending without waiting for the step; WaitReport with the
// same step waits for its outcome.
int HostWorld::RunStep(const std::string& appid, const std::string& step) {
  return sdk_->veltor_send_custom_event(appid.c_str(), json{{"step", step}}.dump().c_str());
}

}  // namespace veltor_test

namespace veltor_test {

std::string DatabaseIntegrity(const std::string& data_root) {
  TempDir dir;
  const std::string script = dir / "check.sql";
  // The key must come first, as SQLCipher cannot read an encrypted database before it is given.
  WriteFile(script, std::string("PRAGMA key = '") + com::quandrel::veltor::settings::kDatabasePassword +
                        "';\nPRAGMA integrity_check;\n");
  // Error output is joined to the result, so a failure to open the file shows up in the returned
  // text.
  const std::string command = "sqlcipher '" + data_root + "/veltor.db' < '" + script + "' 2>&1";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  while (!out.empty() && out.front() == '\n') out.erase(0, 1);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  // Outer newlines are gone, so "ok\n" compares equal to "ok"; if the command could not be started
  // the text is empty, which no caller takes for "ok".
  return out;
}

}  // namespace veltor_test
