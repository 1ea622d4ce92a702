// The start road: set-up of the server, applet starts, pre-starts and restarts. No lock is
// held while a frame is written or while a start waits for its permit, so neither a slow
// runtime nor the throttle holds up other starts. One runtime per applet: a start neither
// spawns beside a runtime of the applet that is still starting, nor before one that is
// still closing has ended (it would end at once on the applet's single-instance lock).
#include "start_applet.h"

#include <mutex>

#include "client_manager.h"
#include "helper_runtime.h"
#include "ipc_frame.h"
#include "ipc_message_types.h"
#include "json_read.h"
#include "library_state.h"
#include "local_server.h"
#include "packer_factory.h"
#include "param_handle.h"
#include "parameter_files.h"
#include "platform_paths.h"
#include "runtime_bundle.h"
#include "runtime_launcher.h"
#include "runtime_watch.h"
#include "sealed_text.h"
#include "start_params.h"
#include "veltor_wrapper.h"
#include "wrapper_log.h"

namespace wrapper = com::quandrel::veltor::wrapper;
namespace platform = com::quandrel::veltor::platform;
namespace logger = com::quandrel::veltor::logger;
using nlohmann::json;
using platform::ClientManager;
using platform::JsonText;

namespace {

using wrapper::RuntimeWatch;

struct PreparedStart {
  int result = VELTOR_OK;
  bool spawn = false;
  json start;
  std::string bundle_path;
  std::uint64_t parameter_file = 0;
  std::uint64_t watch_token = 0;              // the runtime this start may spawn, in the watch
  std::shared_ptr<platform::Client> pending;  // a pre-started runtime to hand the applet to
};

bool AlreadyStarting(const std::string& appid) {
  if (!RuntimeWatch::Instance().Starting(appid)) return false;
  logger::Info("StartApplet skip, starting already: {}", appid);
  return true;
}

// Under the start lock: the configuration checks, the identify, the parameter file, the
// choice of a pending runtime, and the applet marked as starting. Nothing here waits on a
// peer.
PreparedStart PrepareStart(ClientManager& manager, const std::string& appstore, const std::string& appid,
                           const json* parameters, void* hwnd, const std::string& qrcode) {
  static std::mutex start_mutex;  // serialises applet starts; taken before the registry's lock
  std::lock_guard<std::mutex> lock(start_mutex);
  PreparedStart prepared;
  // Asked again under the lock: another start of the applet may have been first.
  if (!appid.empty() && (AlreadyStarting(appid) || manager.Ready(appid))) {
    prepared.result = VELTOR_ERROR_APPLET_RUNNING;
    return prepared;
  }
  json configuration;
  if ((prepared.result = wrapper::ReadStoreConfiguration(appstore, configuration)) != VELTOR_OK) return prepared;
  if ((prepared.result = ValidateParam(configuration, prepared.bundle_path)) != VELTOR_OK) return prepared;
  std::string identify;
  if (!qrcode.empty()) {
    identify = wrapper::QrCodeIdentify(qrcode, manager.NextSequence());
  } else if (!appid.empty()) {
    identify = wrapper::AppletIdentify(appid);
    wrapper::UpdateWorkerCount(appid, parameters, configuration);
  } else {
    if (manager.PendingClientSize(appstore) > 0) return prepared;  // the store has its pending runtime
    identify = wrapper::PendingIdentify(manager.NextSequence());
  }
  std::optional<json> start =
      wrapper::MakeUpParam(configuration, appid, identify, parameters, hwnd, &prepared.parameter_file);
  if (!start) {
    prepared.result = VELTOR_ERROR_START_FAILED;
    return prepared;
  }
  prepared.start = std::move(*start);
  prepared.watch_token = RuntimeWatch::Instance().Add(identify, appid);
  if (hwnd == nullptr && qrcode.empty()) prepared.pending = manager.TakePendingClient(appstore);
  prepared.spawn = true;
  return prepared;
}

pid_t PeerOf(ClientManager& manager, const std::shared_ptr<platform::Client>& client) {
  std::lock_guard<std::mutex> lock(manager.mutex());
  return client->connection ? client->connection->peer_pid() : 0;
}

// Hands the applet to a pre-started runtime; false when "launch_applet" could not be sent.
bool HandOver(ClientManager& manager, const PreparedStart& prepared, const std::string& appid, void* hwnd) {
  RuntimeWatch& watch = RuntimeWatch::Instance();
  const pid_t pid = PeerOf(manager, prepared.pending);
  // Marked before it is sent: the runtime may announce the applet at once.
  watch.NoteHandover(pid, appid);
  const json launch = ClientManager::LaunchData(appid, hwnd, prepared.start);
  if (!manager.Send(prepared.pending, platform::kIpcLaunchApplet, launch)) {
    watch.NoteHandover(pid, "");
    logger::Info("StartApplet PendingStart fail, normal start");
    return false;
  }
  manager.NoteHandover(prepared.pending, appid, prepared.parameter_file);
  watch.Ended(prepared.watch_token);  // no runtime is spawned for this start
  logger::Debug("StartApplet PendingStart success {}", appid);
  logger::Info("StartApplet PendingStart success");
  return true;
}

}  // namespace

namespace com::quandrel::veltor::wrapper {

int EnsureServer() {
  IPackerFactory* factory = ExistingPackerFactory();
  if (factory == nullptr) return VELTOR_ERROR_NOT_INITIALIZED;
  if (platform::ServerRunning()) return VELTOR_OK;
  IVelConfigPacker* config_packer = packer.load();
  return Initialize(config_packer != nullptr ? config_packer : factory->GetVelConfigPacker());
}

int ReadStoreConfiguration(const std::string& appstore, json& configuration) {
  const std::string text = GetPackerFactory()->GetVelConfigPacker()->GetConfig(appstore.c_str());
  if (text.empty()) return VELTOR_ERROR_CONFIG_NOT_FOUND;
  configuration = json::parse(text, nullptr, false);
  if (configuration.is_discarded() || configuration.is_null() || configuration.empty()) {
    logger::Info("config is empty");
    return VELTOR_ERROR_CONFIG_NOT_FOUND;
  }
  return VELTOR_OK;
}

int SpawnRuntime(json start, const std::string& bundle_path, std::uint64_t parameter_file, std::uint64_t watch_token,
                 std::function<void(bool announced)> after_exit) {
  start["sdk_version"] = kSdkVersion;
  const std::string appid = JsonText(start, "app_id");
  auto on_exit = [parameter_file, appid, after_exit = std::move(after_exit)](bool announced) {
    ParameterFiles::Instance().Discard(parameter_file);
    if (after_exit) after_exit(announced);
    if (announced) return;
    if (ClientManager* manager = ClientManager::Instance()) manager->OnRuntimeNeverBound(appid);
  };
  if (StartAppletHelper(start, bundle_path, on_exit, watch_token)) return VELTOR_OK;
  ParameterFiles::Instance().Discard(parameter_file);
  return VELTOR_ERROR_START_FAILED;
}

int RestartRuntime(const std::string& appid, const std::string& path, const std::string& param, bool is_qrcode,
                   const std::string& parameter_folder, const std::string& parameter_text) {
  const std::string sealed = param.substr(0, param.find(' '));
  const std::optional<std::string> opened = platform::OpenSealedText(sealed);
  json start = opened ? platform::ParsePeerJsonText(*opened) : json();
  if (start.is_object()) {
    logger::AddLoggerSensitiveWord(JsonText(start, "secret"));
    logger::AddLoggerSensitiveWord(JsonText(start, "sdk_key"));
  }
  logger::Debug("ReStartApplet path [{}] data {}", path, start.is_discarded() ? "" : platform::DumpCompact(start));
  const std::string appstore = JsonText(start, "appstore");
  if (!start.is_object() || appstore.empty()) {
    logger::Error("ReStartApplet VELTOR_ERROR_APPSTORE_EMPTY");
    return VELTOR_ERROR_APPSTORE_EMPTY;
  }
  logger::Info("ReStartApplet appid [{}] appstore {}", appid, appstore);
  // The runtime may only ask for itself again: our own bundle, our own socket, a plain
  // identify and a safe applet id.
  json configuration;
  std::string bundle_path;
  if (const int result = ReadStoreConfiguration(appstore, configuration); result != VELTOR_OK) return result;
  if (const int result = ValidateParam(configuration, bundle_path); result != VELTOR_OK) return result;
  if (!path.empty() && bundle_path != path) logger::Warn("ReStartApplet ignores the path it was sent");
  std::string identify = JsonText(start, "identify");
  if (is_qrcode) {
    start["app_id"] = "";
  } else {
    start["app_id"] = appid;
    if (platform::StartsWith(identify, "pending_")) identify = AppletIdentify(appid);
  }
  if (!IsSafeAppId(appid)) {
    logger::Error("ReStartApplet refuses an unsafe applet id");
    return VELTOR_ERROR_APPID_EMPTY;
  }
  if (!IsPlainIdentify(identify)) {
    logger::Error("ReStartApplet refuses an unsafe identify");
    return VELTOR_ERROR_INVALID_PARAM;
  }
  if (const int served = EnsureServer(); served != VELTOR_OK) return served;
  start["identify"] = identify;
  start["sock"] = platform::CurrentSocketPath();
  std::uint64_t parameter_file = 0;
  if (!parameter_text.empty()) {
    parameter_file = ParameterFiles::Instance().Write(parameter_folder, identify, parameter_text);
    if (parameter_file == 0) return VELTOR_ERROR_START_FAILED;
  }
  // The applet is starting again until its new runtime announces it.
  const std::uint64_t token = RuntimeWatch::Instance().Add(identify, is_qrcode ? std::string() : appid);
  return SpawnRuntime(std::move(start), bundle_path, parameter_file, token);
}

}  // namespace com::quandrel::veltor::wrapper

// Starts the server the runtimes connect to (again, when it is not running); the first call
// keeps the configuration packer. -107 when no server can run.
extern "C" int Initialize(wrapper::IVelConfigPacker* config_packer) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  logger::Info("Initialize wrapper");
  if (wrapper::packer.load() == nullptr) wrapper::packer.store(config_packer);
  if (platform::ServerRunning()) return VELTOR_OK;
  const std::string path = platform::ChooseSocketPath();
  if (path.empty()) {
    logger::Error("no private socket folder: the runtime link is not served");
    return VELTOR_ERROR_START_FAILED;
  }
  return platform::StartServerThread(path) ? VELTOR_OK : VELTOR_ERROR_START_FAILED;
}

extern "C" int ValidateParam(const json& configuration, std::string& bundle_path) {
  const std::string appkey = JsonText(configuration, "appkey");
  const std::string secret = JsonText(configuration, "secret");
  if (appkey.empty()) {
    logger::Info("StartApplet appeky is empty");
    return VELTOR_ERROR_APPKEY_EMPTY;
  }
  if (secret.empty()) {
    logger::Info("StartApplet secret is empty");
    return VELTOR_ERROR_SECRET_EMPTY;
  }
  if (JsonText(configuration, "domain").empty()) {
    logger::Info("StartApplet domain is empty");
    return VELTOR_ERROR_DOMAIN_EMPTY;
  }
  const std::string configured = JsonText(configuration, "exe_path");
  logger::Info("StartApplet exe_path: {}", configured);
  if (const int found = wrapper::FindRuntimeBundle(configured, platform::GetCurrentDir(), bundle_path);
      found != VELTOR_OK) {
    return found;
  }
  logger::AddLoggerSensitiveWord(appkey);
  logger::AddLoggerSensitiveWord(secret);
  return VELTOR_OK;
}

extern "C" int StartApplet(const char* appstore, const char* appid, VelTorParams params, void* hwnd) {
  if (platform::IsUnloaded()) return VELTOR_ERROR_UNLOADED;
  ClientManager* manager = ClientManager::Instance();
  if (manager == nullptr) return VELTOR_ERROR_UNLOADED;
  const std::string store = appstore != nullptr ? appstore : "";
  const std::string applet = appid != nullptr ? appid : "";
  if (!wrapper::IsSafeAppId(applet)) {
    logger::Error("StartApplet refuses an unsafe applet id");
    return VELTOR_ERROR_APPID_EMPTY;
  }
  if (!applet.empty()) logger::AddLoggerSensitiveWord(applet);
  const json* parameters = wrapper::AsJson(params);
  const std::string qrcode = parameters != nullptr ? JsonText(*parameters, "qr_code") : "";
  logger::Debug("StartApplet: {} {}", store, applet);
  if (const int served = wrapper::EnsureServer(); served != VELTOR_OK) return served;
  RuntimeWatch& watch = RuntimeWatch::Instance();
  // The applet's runtime that is closing still holds the applet: its end is awaited, and
  // bounded (the watch ends a runtime that outlives its close time).
  if (!applet.empty() && !watch.WaitWhileClosing(applet, watch.ClosingLimit())) {
    logger::Error("StartApplet {}: the applet's closing runtime has not ended", applet);
    return VELTOR_ERROR_START_FAILED;
  }
  if (manager->Ready(applet)) {
    logger::Info("StartApplet Ready skip: {} {}", applet, parameters ? platform::DumpCompact(*parameters) : "");
    manager->Send(applet, platform::kIpcMessageShowApplet, parameters ? json{{"params", *parameters}} : json());
    return VELTOR_ERROR_APPLET_RUNNING;
  }
  if (store.empty()) {
    logger::Info("StartApplet appstore is empty");
    return VELTOR_ERROR_APPSTORE_EMPTY;
  }
  if (!applet.empty() && AlreadyStarting(applet)) return VELTOR_ERROR_APPLET_RUNNING;
  manager->AcquirePermit();
  PreparedStart prepared = PrepareStart(*manager, store, applet, parameters, hwnd, qrcode);
  if (!prepared.spawn) return prepared.result;
  int result = VELTOR_OK;
  if (!(prepared.pending && HandOver(*manager, prepared, applet, hwnd))) {
    logger::Debug("StartApplet normal start applet : {}", platform::DumpCompact(prepared.start));
    result = wrapper::SpawnRuntime(std::move(prepared.start), prepared.bundle_path, prepared.parameter_file,
                                   prepared.watch_token);
  }
  // A helper runtime that has ended since the set-up is started again with the next start.
  if (result == VELTOR_OK && (!applet.empty() || !qrcode.empty())) wrapper::RestartEndedHelperRuntime(store);
  return result;
}

extern "C" int ReStartApplet(const char* appid, void*, const char* path, const char* param, bool is_qrcode) {
  return wrapper::RestartRuntime(appid != nullptr ? appid : "", path != nullptr ? path : "",
                                 param != nullptr ? param : "", is_qrcode, "", "");
}
