// Set-up of application stores, parameter handles, throttling and lifecycle registration.
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "client_manager.h"
#include "ipc_message_types.h"
#include "json_read.h"
#include "library_state.h"
#include "no_destructor.h"
#include "packer_factory.h"
#include "param_handle.h"
#include "parameter_files.h"
#include "start_applet.h"
#include "start_params.h"
#include "veltor_api.h"
#include "veltor_wrapper.h"
#include "wrapper_log.h"

namespace wrapper = com::quandrel::veltor::wrapper;
namespace platform = com::quandrel::veltor::platform;
namespace logger = com::quandrel::veltor::logger;
using nlohmann::json;

namespace {

// One flat key: the dot is part of the name, and lookups with it do not descend into a "webview"
// object.
constexpr char kUserAgentKey[] = "webview.user_agent";

// The helper runtime's start event calls the host's SDK lifecycle handler with the user data
// that was registered together with it: handler and user data always travel as one pair, and
// a later registration replaces both.
struct SdkLifecycleSlot {
  // Not null in any stored slot, because veltor_sdk_lifecycle refuses null; the adapter relies on
  // this and calls it untested.
  VelTorSdkLifecycleHandler handler;
  void* user_data;
};
// One atomic pointer to a finished slot lets a reader see the old pair or the new one, but not a
// handler from one registration with user data from another.
std::atomic<const SdkLifecycleSlot*> g_sdk_lifecycle{nullptr};

// Every pair ever registered stays alive: a worker may be reading an older one.
const SdkLifecycleSlot* KeepSlot(VelTorSdkLifecycleHandler handler, void* user_data) {
  // The mutex guards the list against registrations on several threads. Readers do not take it;
  // they reach a slot through g_sdk_lifecycle.
  struct Slots {
    std::mutex mutex;
    // Slots are held by pointer so that their addresses stay put when the vector grows. Storing
    // them by value would leave g_sdk_lifecycle dangling after a reallocation.
    std::vector<std::unique_ptr<SdkLifecycleSlot>> all;
  };
  static com::quandrel::veltor::utils::NoDestructor<Slots> slots;
  std::lock_guard<std::mutex> lock(slots->mutex);
  slots->all.push_back(std::make_unique<SdkLifecycleSlot>(SdkLifecycleSlot{handler, user_data}));
  return slots->all.back().get();
}

// Ignores its arguments, user data included, and takes the current pair from the slot. After
// registrations (h1, u1) and then (h2, u2), an event calls h2(u2).
void SdkLifecycleAdapter(LifecycleType, const char*, void*) {
  const SdkLifecycleSlot* slot = g_sdk_lifecycle.load();
  if (slot != nullptr) slot->handler(slot->user_data);
}

// The checks both set-up exports share once the configuration object is known. Only a
// configuration that passes them makes the packer factory, whose existence tells a start
// that a set-up has run.
int CheckAndStore(const char* export_name, const std::string& appstore, const json& configuration) {
  struct Required {
    const char* key;
    const char* name;
    int code;
  };
  // The order of the list decides the code: a configuration that lacks all three keys is reported
  // as VELTOR_ERROR_APPKEY_EMPTY.
  for (const Required& required : {Required{"appkey", "VELTOR_ERROR_APPKEY_EMPTY", VELTOR_ERROR_APPKEY_EMPTY},
                                   Required{"secret", "VELTOR_ERROR_SECRET_EMPTY", VELTOR_ERROR_SECRET_EMPTY},
                                   Required{"domain", "VELTOR_ERROR_DOMAIN_EMPTY", VELTOR_ERROR_DOMAIN_EMPTY}}) {
    // The presence test has to come before the lookup, because operator[] on a const JSON object
    // is undefined for a missing key.
    if (!configuration.is_object() || !configuration.contains(required.key) ||
        !configuration[required.key].is_string()) {
      logger::Error("{}: {}", export_name, required.name);
      return required.code;
    }
  }
  // The user agent is optional, but when present it must be a string of printable ASCII. The type
  // is tested first, since get_ref throws on any other type.
  if (configuration.contains(kUserAgentKey) &&
      (!configuration[kUserAgentKey].is_string() ||
       !valid_param_value(configuration[kUserAgentKey].get_ref<const std::string&>().c_str()))) {
    logger::Error("{}: VELTOR_WEBVIEW_USER_AGENT", export_name);
    return VELTOR_ERROR_INVALID_PARAM;
  }
  // AddConfig takes a pointer it may write through, so it gets a copy; the folder lookup below
  // still reads the configuration as it was passed in.
  json stored = configuration;
  const int added = GetPackerFactory()->GetVelConfigPacker()->AddConfig(appstore, &stored);
  // Any value of zero or more counts as stored. A negative one ends the set-up before files are
  // swept or the server and helper are started.
  if (added < 0) return added;
  // Parameter files that hosts killed during their starts left behind (with the store's
  // secrets) go now: their runtimes will never read them.
  wrapper::ParameterFiles::Instance().SweepOnce(wrapper::ParameterFolder(configuration));
  // Without the server no runtime could reach the library: the set-up reports it (the
  // configuration stays, and the next start tries the server again).
  if (const int served = wrapper::EnsureServer(); served != VELTOR_OK) {
    logger::Error("{}: the runtime link cannot be served", export_name);
    return served;
  }
  // Runs last, when the configuration is stored and the server is up, as the helper has to reach
  // both. Its outcome is not looked at here: the set-up succeeds either way.
  StartHelperProcess(appstore.c_str());
  return VELTOR_OK;
}

// Needs a non-null key, which both callers test first. Keys other than the user agent are accepted
// with any value.
bool UserAgentRefused(const char* key, const char* value) {
  return std::string(key) == kUserAgentKey && !valid_param_value(value);
}

}  // namespace

extern "C" {

// Accepts bytes from 0x20 to 0x7E. Tabs, line breaks and every byte of a non-ASCII UTF-8 character
// are refused: "é" is C3 A9 and fails at C3. Empty text is valid, null is not.
bool valid_param_value(const char* text) {
  if (text == nullptr) return false;
  for (const char* c = text; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte < 0x20 || byte > 0x7E) return false;
  }
  return true;
}

int veltor_init_with_config(const char* appstore, VelTorParams config) {
  if (appstore == nullptr || appstore[0] == '\0') return VELTOR_ERROR_APPSTORE_EMPTY;
  if (config == nullptr) {
    logger::Error("veltor_init_with_config: config is null");
    return VELTOR_ERROR_INVALID_PARAM;
  }
  // The name is entered first and the handle's keys are copied over it, so an "appstore" entry in
  // the handle replaces it here. In veltor_init_with_json the argument is written last and wins.
  json configuration{{"appstore", appstore}};
  const json* handle = wrapper::AsJson(config);
  // A handle fresh from veltor_create_params holds JSON null, so nothing is copied and the set-up
  // ends in VELTOR_ERROR_APPKEY_EMPTY. The handle is just read and stays the host's to destroy.
  if (handle->is_object()) {
    for (const auto& [key, value] : handle->items()) configuration[key] = value;
  }
  return CheckAndStore("veltor_init_with_config", appstore, configuration);
}

int veltor_init_with_json(const char* appstore, const char* json_text) {
  if (appstore == nullptr || appstore[0] == '\0') {
    logger::Error("veltor_init_with_json: VELTOR_ERROR_APPSTORE_EMPTY");
    return VELTOR_ERROR_APPSTORE_EMPTY;
  }
  if (json_text == nullptr) {
    logger::Error("veltor_init_with_json: json_str is null");
    return VELTOR_ERROR_INVALID_PARAM;
  }
  logger::Info("veltor_init_with_json: {}", appstore);
  json configuration = json::parse(json_text, nullptr, false);
  if (configuration.is_discarded()) {
    logger::Error("veltor_init_with_json: VELTOR_ERROR_INVALID_JSON {}", appstore);
    return VELTOR_ERROR_INVALID_JSON;
  }
  // The text "null" is treated as an empty object, as a fresh handle is. Other non-objects, such
  // as "[1]", get the code for the first missing key.
  if (configuration.is_null()) configuration = json::object();
  if (!configuration.is_object()) {
    logger::Error("veltor_init_with_json: VELTOR_ERROR_APPKEY_EMPTY");
    return VELTOR_ERROR_APPKEY_EMPTY;
  }
  // Must follow the object test: operator[] with a text key throws on an array or a number.
  configuration["appstore"] = appstore;
  return CheckAndStore("veltor_init_with_json", appstore, configuration);
}

// A handle belongs to the host from here until veltor_destory_params.
VelTorParams veltor_create_params(void) { return new json(); }

// Returns a handle even when the text is null or invalid. The failure shows in the log alone, and
// the host has to destroy the handle in each case.
VelTorParams veltor_build_params(const char* json_text) {
  auto* handle = new json();
  if (json_text == nullptr) {
    logger::Error("veltor_build_params: json_str is null");
    return handle;
  }
  json parsed = json::parse(json_text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    logger::Error("veltor_build_params: JSON INVALID");
    return handle;
  }
  // For "{}" the loop does not run and the handle stays JSON null; the first value set on it turns
  // it into an object.
  for (const auto& [key, value] : parsed.items()) (*handle)[key] = value;
  return handle;
}

// Null arguments are ignored and still give VELTOR_OK. The value is stored as text: "5" stays a
// string, while veltor_params_set_int stores the number 5. An existing key is overwritten.
int veltor_params_set(VelTorParams params, const char* key, const char* value) {
  if (params == nullptr || key == nullptr || value == nullptr) return VELTOR_OK;
  if (UserAgentRefused(key, value)) return VELTOR_ERROR_INVALID_PARAM;
  (*wrapper::AsJson(params))[key] = value;
  return VELTOR_OK;
}

// No user agent check is made here. A number put under that key is refused later, by the string
// test in CheckAndStore.
int veltor_params_set_int(VelTorParams params, const char* key, int value) {
  if (params == nullptr || key == nullptr) return VELTOR_OK;
  (*wrapper::AsJson(params))[key] = value;
  return VELTOR_OK;
}

int veltor_params_set_object(VelTorParams params, const char* key, const char* json_text) {
  if (params == nullptr || key == nullptr || json_text == nullptr) return VELTOR_OK;
  if (UserAgentRefused(key, json_text)) return VELTOR_ERROR_INVALID_PARAM;
  json parsed = json::parse(json_text, nullptr, false);
  // On invalid text the handle keeps its former value for the key. Despite the function's name,
  // any valid JSON is accepted, such as a number, an array or null.
  if (parsed.is_discarded()) return VELTOR_ERROR_INVALID_JSON;
  (*wrapper::AsJson(params))[key] = std::move(parsed);
  return VELTOR_OK;
}

int veltor_params_del(VelTorParams params, const char* key) {
  json* handle = wrapper::AsJson(params);
  // The type test is needed because erasing by key throws on JSON null, which is what an unfilled
  // handle holds. A key that is not there is no error.
  if (handle != nullptr && key != nullptr && handle->is_object()) handle->erase(key);
  return VELTOR_OK;
}

// Ends the host's ownership: the handle must not be used or destroyed again afterwards.
int veltor_destory_params(VelTorParams params) {
  delete wrapper::AsJson(params);
  return VELTOR_OK;
}

int veltor_set_start_interval(int interval_ms) {
  if (platform::IsUnloaded()) return VELTOR_ERROR_UNLOADED;
  // Both ends are allowed, so 0 and kMaxIntervalMs itself pass.
  if (interval_ms < 0 || interval_ms > com::quandrel::veltor::utils::RateLimiter::kMaxIntervalMs) {
    return VELTOR_ERROR_INVALID_INTERVAL;
  }
  platform::ClientManager* manager = platform::ClientManager::Instance();
  if (manager == nullptr) return VELTOR_ERROR_UNLOADED;
  manager->SetStartInterval(interval_ms);
  return VELTOR_OK;
}

int veltor_register_lifecycle(const char* appid, LifecycleType type, VelTorLifecycleHandler handler,
                              void* user_data) {
  if (platform::IsUnloaded()) return VELTOR_ERROR_UNLOADED;
  logger::Debug("veltor_register_lifecycle");
  // Makes its own length test instead of using the shared id guards: 15 bytes are refused and 16
  // pass. Null is tested first, as strlen must not get it.
  if (appid == nullptr || std::strlen(appid) < 16) return VELTOR_ERROR_APPID_EMPTY;
  if (handler == nullptr) {
    logger::Error("veltor_register_lifecycle: handle is null");
    return VELTOR_ERROR_INVALID_PARAM;
  }
  platform::ClientManager* manager = platform::ClientManager::Instance();
  if (manager == nullptr) return VELTOR_ERROR_UNLOADED;
  // Handlers have to be registered before the applet starts. Once it has a client, the call leaves
  // the registered handlers as they are and returns an error.
  if (manager->Exists(appid)) {
    logger::Warn("veltor_register_lifecycle: APPlet is running , ignore");
    return VELTOR_ERROR_APPID_NO_EXISTS;
  }
  manager->RegisterLifecycleHandle(appid, type, handler, user_data);
  return VELTOR_OK;
}

int veltor_sdk_lifecycle(VelTorSdkLifecycleHandler handler, void* user_data) {
  if (handler == nullptr) {
    logger::Error("veltor_sdk_lifecycle: handle is null");
    return VELTOR_ERROR_INVALID_PARAM;
  }
  if (platform::IsUnloaded()) return VELTOR_ERROR_UNLOADED;
  platform::ClientManager* manager = platform::ClientManager::Instance();
  if (manager == nullptr) return VELTOR_ERROR_UNLOADED;
  // The pair is published before the adapter is registered, so a start event that comes right
  // after the registration finds it. In the reverse order that event would meet a null slot and be
  // lost to the host.
  g_sdk_lifecycle.store(KeepSlot(handler, user_data));
  // Unlike veltor_register_lifecycle there is no test for a running client, so the host can
  // replace its handler while the helper runs. The user data is null because the adapter takes it
  // from the slot.
  manager->RegisterLifecycleHandle(com::quandrel::veltor::wrapper::constants::kVelTorHelperAppid,
                                   kLifecycleStarted, SdkLifecycleAdapter, nullptr);
  return VELTOR_OK;
}

}  // extern "C"
