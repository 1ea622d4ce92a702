// The start road: set-up of the server, applet starts, pre-starts, the helper-mode runtime
// and restarts.
#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "client_manager.h"
#include "ipc_frame.h"
#include "ipc_message_types.h"
#include "json_read.h"
#include "library_state.h"
#include "local_server.h"
#include "packer_factory.h"
#include "param_handle.h"
#include "platform_paths.h"
#include "runtime_launcher.h"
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

bool IsHelperRunning = false;  // guarded by the helper start lock

bool CanOpen(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Starts the server once, however many start roads find it unstarted at the same moment.
int EnsureServer() {
  wrapper::IPackerFactory* factory = wrapper::ExistingPackerFactory();
  if (factory == nullptr) return VELTOR_ERROR_NOT_INITIALIZED;
  if (wrapper::packer.load() == nullptr) Initialize(factory->GetVelConfigPacker());
  return VELTOR_OK;
}

// The store configuration as the start reads it: -103 when missing, not JSON or empty.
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

// Spawns after the start lock is released; only the spawn's outcome decides the result.
int Spawn(json start, const std::string& bundle_path) {
  start["sdk_version"] = wrapper::kSdkVersion;
  return wrapper::StartAppletHelper(start, bundle_path) ? VELTOR_OK : VELTOR_ERROR_START_FAILED;
}

struct PreparedStart {
  int result = VELTOR_OK;
  bool spawn = false;
  json start;
  std::string bundle_path;
};

PreparedStart PrepareStart(ClientManager& manager, const std::string& appstore, const std::string& appid,
                           const json* parameters, void* hwnd, const std::string& qrcode) {
  static std::mutex start_mutex;  // serialises applet starts; taken before the registry's lock
  std::lock_guard<std::mutex> lock(start_mutex);
  logger::Debug("StartApplet: {} {}", appstore, appid);
  PreparedStart prepared;
  if ((prepared.result = EnsureServer()) != VELTOR_OK) return prepared;
  if (manager.Ready(appid)) {
    logger::Info("StartApplet Ready skip: {} {}", appid, parameters ? platform::DumpCompact(*parameters) : "");
    manager.Send(appid, platform::kIpcMessageShowApplet, parameters ? json{{"params", *parameters}} : json());
    prepared.result = VELTOR_ERROR_APPLET_RUNNING;
    return prepared;
  }
  if (appstore.empty()) {
    logger::Info("StartApplet appstore is empty");
    prepared.result = VELTOR_ERROR_APPSTORE_EMPTY;
    return prepared;
  }
  manager.AcquirePermit();
  json configuration;
  if ((prepared.result = ReadStoreConfiguration(appstore, configuration)) != VELTOR_OK) return prepared;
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
  prepared.start = wrapper::MakeUpParam(configuration, appid, identify, parameters, hwnd);
  if (manager.ExistsPendingClient(appstore) && hwnd == nullptr && qrcode.empty()) {
    if (manager.PendingStart(appstore, appid, hwnd, prepared.start)) {
      logger::Info("StartApplet PendingStart success");
      return prepared;
    }
    logger::Info("StartApplet PendingStart fail, normal start");
  }
  prepared.spawn = true;
  return prepared;
}

}  // namespace

extern "C" int Initialize(wrapper::IVelConfigPacker* config_packer) {
  static std::once_flag once;
  std::call_once(once, [config_packer] {
    logger::Info("Initialize wrapper");
    wrapper::packer.store(config_packer);
    const std::string path = platform::ChooseSocketPath();
    if (path.empty()) {
      logger::Error("no private socket folder: the runtime link is not served");
      return;
    }
    platform::StartServerThread(path);
  });
  return VELTOR_OK;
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
  bundle_path = JsonText(configuration, "exe_path");
  logger::Info("StartApplet exe_path: {}", bundle_path);
  const std::string current = platform::GetCurrentDir();
  if (bundle_path.empty()) bundle_path = current + "/zov.app";
  if (!CanOpen(bundle_path)) bundle_path = current + "/VelTor.app";
  if (!CanOpen(bundle_path)) {
    logger::Error("{} not found", bundle_path);
    return VELTOR_ERROR_EXE_NOT_FOUND;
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
  PreparedStart prepared = PrepareStart(*manager, store, applet, parameters, hwnd, qrcode);
  if (!prepared.spawn) return prepared.result;
  logger::Debug("StartApplet normal start applet : {}", platform::DumpCompact(prepared.start));
  return Spawn(std::move(prepared.start), prepared.bundle_path);
}

extern "C" int StartHelperProcess(const char* appstore) {
  static std::mutex helper_mutex;
  std::lock_guard<std::mutex> lock(helper_mutex);
  if (IsHelperRunning) return VELTOR_OK;
  if (platform::IsUnloaded()) return VELTOR_ERROR_UNLOADED;
  ClientManager* manager = ClientManager::Instance();
  if (manager == nullptr) return VELTOR_ERROR_UNLOADED;
  const std::string applet = com::quandrel::veltor::wrapper::constants::kVelTorHelperAppid;
  const std::string store = appstore != nullptr ? appstore : "";
  logger::Debug("StartHelperProcess: {} {}", store, applet);
  if (const int result = EnsureServer(); result != VELTOR_OK) return result;
  if (manager->Ready(applet)) return VELTOR_ERROR_APPLET_RUNNING;
  if (store.empty()) {
    logger::Info("StartHelperProcess appstore is empty");
    return VELTOR_ERROR_APPSTORE_EMPTY;
  }
  manager->AcquirePermit();
  json configuration;
  std::string bundle_path;
  if (const int result = ReadStoreConfiguration(store, configuration); result != VELTOR_OK) return result;
  if (const int result = ValidateParam(configuration, bundle_path); result != VELTOR_OK) return result;
  const std::string identify = wrapper::HelperIdentify(manager->NextSequence());
  configuration["helper_process"] = "1";
  json start = wrapper::MakeUpParam(configuration, applet, identify, nullptr, nullptr);
  logger::Debug("StartHelperProcess normal start applet : {}", platform::DumpCompact(start));
  const int result = Spawn(std::move(start), bundle_path);
  if (result == VELTOR_OK) IsHelperRunning = true;
  return result;
}

extern "C" int ReStartApplet(const char* appid, void*, const char* path, const char* param, bool is_qrcode) {
  const std::string applet = appid != nullptr ? appid : "";
  std::string sealed = param != nullptr ? param : "";
  sealed = sealed.substr(0, sealed.find(' '));
  const std::optional<std::string> opened = platform::OpenSealedText(sealed);
  json start = opened ? json::parse(*opened, nullptr, false) : json();
  if (start.is_object()) {
    logger::AddLoggerSensitiveWord(JsonText(start, "secret"));
    logger::AddLoggerSensitiveWord(JsonText(start, "sdk_key"));
  }
  logger::Debug("ReStartApplet path [{}] data {}", path != nullptr ? path : "", platform::DumpCompact(start));
  const std::string appstore = JsonText(start, "appstore");
  if (!start.is_object() || appstore.empty()) {
    logger::Error("ReStartApplet VELTOR_ERROR_APPSTORE_EMPTY");
    return VELTOR_ERROR_APPSTORE_EMPTY;
  }
  logger::Info("ReStartApplet appid [{}] appstore {}", applet, appstore);
  // The runtime may only ask for itself again: our own bundle, our own socket, a plain
  // identify and a safe applet id.
  json configuration;
  std::string bundle_path;
  if (const int result = ReadStoreConfiguration(appstore, configuration); result != VELTOR_OK) return result;
  if (const int result = ValidateParam(configuration, bundle_path); result != VELTOR_OK) return result;
  if (path != nullptr && bundle_path != path) logger::Warn("ReStartApplet ignores the path it was sent");
  std::string identify = JsonText(start, "identify");
  if (is_qrcode) {
    start["app_id"] = "";
  } else {
    start["app_id"] = applet;
    if (platform::StartsWith(identify, "pending_")) identify = wrapper::AppletIdentify(applet);
  }
  if (!wrapper::IsSafeAppId(applet) || !wrapper::IsPlainIdentify(identify)) {
    logger::Error("ReStartApplet refuses an unsafe applet id or identify");
    return VELTOR_OK;
  }
  start["identify"] = identify;
  start["sock"] = platform::CurrentSocketPath();
  Spawn(std::move(start), bundle_path);
  return VELTOR_OK;
}
