// A stand-in for the runtime program in SDK tests. Installed as
// <bundle>/Contents/MacOS/VelTor, it notes its start in <bundle>/Contents/Resources/spawns
// (one line per runtime: its app id), opens its start argument and its parameter file with
// the codec library, takes its applet's single-instance lock (ending at once, as the runtime
// does, when another process holds it), connects to "sock", sends "init" and plays a script
// of steps taken from <bundle>/Contents/Resources/scripts/<name>.json, where <name> is the
// applet id, else "pending", "helper" or "default". After the script it serves: it answers
// the SDK's requests the way a runtime does and reports everything else to the host through
// the host API "__report", so tests can see what reached the runtime.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdlib>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "data_root.h"
#include "ipc_frame.h"
#include "ipc_message_types.h"
#include "runtime_link.h"
#include "sealed_text.h"

extern char** environ;

namespace {

using nlohmann::json;
using namespace com::quandrel::veltor::platform;
using veltor_test::RuntimeLink;

constexpr char kRuntimeInBundle[] = "/Contents/MacOS/VelTor";

// Set by the step "linger_on_close": a close request ends the link but not the program.
bool g_linger_on_close = false;
// The descriptor that holds the applet's single-instance lock.
int g_lock_fd = -1;

// The single-instance lock of `appid`: one file per applet in the bundle, locked while the
// program runs (or until it lets go for a restart).
bool TakeLock(const std::string& bundle, const std::string& appid) {
  const std::string folder = bundle + "/Contents/Resources/locks";
  ::mkdir(folder.c_str(), 0700);
  const int fd = ::open((folder + "/" + appid).c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  if (g_lock_fd >= 0) ::close(g_lock_fd);
  g_lock_fd = fd;
  return true;
}

void ReleaseLock() {
  if (g_lock_fd >= 0) ::close(g_lock_fd);
  g_lock_fd = -1;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

json ParseOrNull(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  json parsed = json::parse(*text, nullptr, false);
  return parsed.is_discarded() ? json() : parsed;
}

struct Start {
  std::string bundle;
  json start;
  json params;
  std::vector<std::string> arguments;
  json descriptors = json::array();  // open when the program began
  json environment = json::array();  // variable names
};

// The descriptors the program was started with (before it opened anything itself).
json OpenDescriptors() {
  json descriptors = json::array();
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return descriptors;
  const int own = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own) descriptors.push_back(fd);
  }
  ::closedir(folder);
  return descriptors;
}

json EnvironmentNames() {
  json names = json::array();
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    names.push_back(text.substr(0, text.find('=')));
  }
  return names;
}

Start ReadStart(int argc, char** argv) {
  Start start;
  start.descriptors = OpenDescriptors();
  start.environment = EnvironmentNames();
  std::string program = argv[0];
  start.bundle = program.substr(0, program.size() - std::string(kRuntimeInBundle).size());
  for (int i = 1; i < argc; ++i) start.arguments.emplace_back(argv[i]);
  start.start = argc > 1 ? ParseOrNull(OpenSealedText(argv[1])) : json();
  const std::string custom = start.start.value("process.veltor.path", "");
  const std::string folder = (custom.empty() ? com::quandrel::veltor::utils::DataRoot() : custom) + "/config";
  const std::string sealed = ReadAll(folder + "/" + start.start.value("identify", ""));
  start.params = sealed.empty() ? json() : ParseOrNull(OpenSealedText(sealed));
  return start;
}

json LoadScript(const std::string& bundle, const std::string& appid) {
  const std::string folder = bundle + "/Contents/Resources/scripts/";
  std::vector<std::string> names{appid};
  if (appid.rfind("pending_", 0) == 0) names.emplace_back("pending");
  if (appid == "helper_process_") names.emplace_back("helper");
  names.emplace_back("default");
  for (const std::string& name : names) {
    const std::string text = ReadAll(folder + name + ".json");
    if (!text.empty()) return json::parse(text, nullptr, false);
  }
  return json::array();
}

void Report(RuntimeLink& link, const json& report) {
  link.Send(kIpcMessageInvokeApi, json{{"event", "__report"}, {"data", DumpCompact(report)}, {"callback_id", 0}});
}

// A runtime handed an applet, or started from a QR code, announces the applet under the
// applet's own identify, as the runtime program does once it has adopted the applet.
void SendInit(RuntimeLink& link, const Start& start, const std::string& pending_appid) {
  const bool adopted = !pending_appid.empty() || start.start.value("app_id", "").empty();
  const std::string identify = adopted ? Sha256Hex(link.appid).substr(0, 32) : start.start.value("identify", "");
  json data{{"appid", link.appid},
            {"appstore", start.start.value("appstore", "")},
            {"identify", identify},
            {"applet_file_path", "/applets/" + link.appid}};
  if (!pending_appid.empty()) data["pending_appid"] = pending_appid;
  link.Send(kIpcMessageInit, data);
}

// The answers a runtime gives to the SDK's requests; false for messages it does not answer.
bool Answer(RuntimeLink& link, const json& message) {
  static const json kNoData = json::object();
  const std::string type = message.value("type", "");
  const auto found = message.find("data");
  const json& data = found != message.end() ? *found : kNoData;
  if (type == kIpcMessageInvokeApi || type == kIpcMessageInvokeWebApi) {
    json answer = json::object();
    answer["callbackid"] = data.value("callbackid", 0);
    answer["data"] = data.value("params", "");
    return link.Send(kIpcMessageSuccessCallbackApi, std::move(answer));
  }
  if (type == kIpcMessagePerformanceRecord) {
    json entry{{"entry_type", "navigation"}, {"name", "appLaunch"}, {"start_time", 1}, {"end_time", 3}, {"duration", 2}};
    return link.Send(kIpcMessageSuccessCallbackApi,
                     json{{"callbackid", data.value("callbackid", 0)}, {"data", json::array({entry})}});
  }
  if (type == kIpcMessageAppletInfo) {
    return link.Send(kIpcMessageSuccessCallbackApi,
                     json{{"callbackid", data.value("callbackid", 0)},
                          {"data", {{"name", "Demo"}, {"logo", ""}, {"desc", "d"}, {"version", "1.0"}}}});
  }
  if (type == kIpcMessageSearchApp || type == kIpcMessageAppletBindList) {
    json echoed = data;
    echoed.erase("secret");
    echoed.erase("appkey");
    return link.Send(kIpcMessageSuccessCallbackApi, json{{"callbackid", data.value("callback_id", 0)}, {"data", echoed}});
  }
  if (type == kIpcMessageBackButtonClick) {
    return link.Send(kIpcMessageBackButtonClick,
                     json{{"callback_id", data.value("callback_id", 0)}, {"close_window", true}});
  }
  if (type == kIpcMessageCustomInfo && data.value("custom_type", json()) == json(0)) {
    return link.Send(kIpcMessageCustomInfo, json{{"callback_id", data.value("callback_id", 0)},
                                                 {"x", 10}, {"y", 20}, {"width", 300}, {"height", 400}});
  }
  return false;
}

// Answers to the fake's own reports carry id 0 and are not reported again.
bool IsReportAnswer(const json& message) {
  const std::string type = message.value("type", "");
  return (type == kIpcMessageSuccessCallbackApi || type == kIpcMessageFailureCallbackApi) &&
         message.value("data", json::object()).value("callback_id", -1) == 0;
}

// A close request: the program ends, unless it was told to linger, when it ends only its
// link and stays (with its lock) until it is ended, or a minute has passed (so that it
// outlives no test that failed to end it).
void OnShutdown(RuntimeLink& link) {
  if (!g_linger_on_close) ::_exit(0);
  ::shutdown(link.fd(), SHUT_RDWR);
  std::this_thread::sleep_for(std::chrono::seconds(60));
  ::_exit(0);
}

void Serve(RuntimeLink& link) {
  for (json message = link.Receive(); !message.is_null(); message = link.Receive()) {
    if (message.value("type", "") == kIpcMessageShutdown) OnShutdown(link);
    if (IsReportAnswer(message) || Answer(link, message)) continue;
    Report(link, json{{"kind", "received"}, {"message", message}});
  }
  ::_exit(0);
}

// Waits for a message of `type`; other messages meanwhile are served as usual.
json Expect(RuntimeLink& link, const std::string& type) {
  for (json message = link.Receive(); !message.is_null(); message = link.Receive()) {
    if (message.value("type", "") == type) return message;
    if (IsReportAnswer(message) || Answer(link, message)) continue;
    Report(link, json{{"kind", "received"}, {"message", message}});
  }
  ::_exit(0);
}

void KillMidFrame(RuntimeLink& link) {
  const std::string frame = *EncodeFrame(MakeRuntimeEnvelope(kIpcMessageDomReady, json::object(), link.appid, 0));
  link.WriteRaw(frame.substr(0, frame.size() / 2));
  ::raise(SIGKILL);
}

// Asks to be replaced by a fresh runtime, once per bundle: the new runtime plays the same
// script. The request may carry a foreign path and a start text whose "sock" was changed.
void RestartOnce(RuntimeLink& link, const Start& start, const json& step) {
  const std::string marker = start.bundle + "/Contents/Resources/restarted_" + link.appid;
  if (::access(marker.c_str(), F_OK) == 0) return;
  std::ofstream(marker) << "1";
  json sealed_start = start.start;
  for (const char* key : {"sock", "identify"}) {
    if (step.contains(key)) sealed_start[key] = step[key];
  }
  const std::string param = *SealText(DumpCompact(sealed_start));
  ReleaseLock();  // as the runtime does: the runtime that replaces it takes the applet
  link.Send(kIpcRestart, json{{"path", step.value("path", "")}, {"param", param}, {"is_qrcode", false}});
}

// Waits (a bounded poll) until the file named by the step's "file" exists: the step
// "hold_until", first in a script, keeps the program from connecting until then.
void HoldUntil(const json& step) {
  const std::string file = step.value("file", "");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::access(file.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void RunStep(RuntimeLink& link, const Start& start, const json& step) {
  const std::string op = step.value("op", "");
  if (op == "send") {
    link.Send(step.value("type", ""), step.value("data", json()), step.value("callbackid", 0));
  } else if (op == "report_start") {
    Report(link, json{{"kind", "start"}, {"start", start.start}, {"params", start.params},
                      {"arguments", start.arguments}, {"pid", ::getpid()}, {"descriptors", start.descriptors},
                      {"environment", start.environment}});
  } else if (op == "note_start") {
    // For a host that serves no "__report": the settings it was started with, in a file.
    std::ofstream(start.bundle + "/Contents/Resources/start_" + link.appid + ".json") << start.params.dump();
  } else if (op == "expect") {
    json message = Expect(link, step.value("type", ""));
    if (step.value("report", false)) Report(link, json{{"kind", "received"}, {"message", message}});
  } else if (op == "adopt") {
    json launch = Expect(link, kIpcLaunchApplet);
    const std::string pending = link.appid;
    link.appid = launch["data"].value("appid", "");
    if (!TakeLock(start.bundle, link.appid)) ::_exit(0);  // another runtime shows the applet
    // "hold_until": the applet is taken, and announced once that file exists.
    if (step.contains("hold_until")) HoldUntil(json{{"file", step["hold_until"]}});
    SendInit(link, start, pending);
    // A pending runtime cannot report before it has an applet: its messages are not routed.
    Report(link, json{{"kind", "launched"}, {"message", launch}, {"start", start.start}, {"params", start.params}});
  } else if (op == "restart_once") {
    RestartOnce(link, start, step);
  } else if (op == "exit_once") {
    // The first runtime of the applet ends here (once a message of the type "after" has
    // come, when one is named); the ones after it go on.
    const std::string marker = start.bundle + "/Contents/Resources/exited_" + link.appid;
    if (::access(marker.c_str(), F_OK) != 0) {
      std::ofstream(marker) << "1";
      if (step.contains("after")) Expect(link, step.value("after", ""));
      ::_exit(0);
    }
  } else if (op == "linger_on_close") {
    g_linger_on_close = true;
  } else if (op == "kill_mid_frame") {
    KillMidFrame(link);
  } else if (op == "exit") {
    ::_exit(0);
  }
}

void NoteSpawn(const Start& start, const std::string& appid) {
  std::ofstream(start.bundle + "/Contents/Resources/spawns", std::ios::app) << appid << "\n";
}


}  // namespace

int main(int argc, char** argv) {
  const Start start = ReadStart(argc, argv);
  RuntimeLink link;
  link.appid = start.start.value("app_id", "");
  // A start by QR code names no applet; this stand-in "resolves" the code to itself.
  if (link.appid.empty() && start.params.is_object()) link.appid = start.params.value("qr_code", "");
  NoteSpawn(start, link.appid);
  const json script = LoadScript(start.bundle, link.appid);
  if (!link.appid.empty() && !TakeLock(start.bundle, link.appid)) return 0;  // as a failed boot ends
  const std::string first = script.is_array() && !script.empty() ? script[0].value("op", "") : "";
  // A runtime that ends before it ever connects.
  if (first == "exit_before_connect") return 0;
  if (first == "hold_until") HoldUntil(script[0]);
  if (!link.Connect(start.start.value("sock", ""))) return 3;
  SendInit(link, start, "");
  if (script.is_array()) {
    for (const json& step : script) RunStep(link, start, step);
  }
  Serve(link);
}
