// Custom events, queries to running applets and the two host hooks that wait for an answer.
#include <nlohmann/json.hpp>

#include "client_manager.h"
#include "export_guards.h"
#include "ipc_message_types.h"
#include "json_read.h"
#include "library_state.h"
#include "veltor_api.h"
#include "veltor_wrapper.h"
#include "wrapper_log.h"

namespace wrapper = com::quandrel::veltor::wrapper;
namespace platform = com::quandrel::veltor::platform;
namespace logger = com::quandrel::veltor::logger;
using nlohmann::json;
using platform::ClientManager;

namespace {

// Fails the null-argument checks of an export in order: the first null pointer decides.
struct Required {
  // Compared with null and not read through, which is why callers can cast function pointers to
  // it.
  const void* pointer;
  const char* log_text;
};

// Logs one line at most, for the first null in list order. Callers use the result as a condition,
// as in `if (const int missing = ...)`, so this works only while VELTOR_OK is zero and the error
// code is not.
int FirstMissing(std::initializer_list<Required> required) {
  for (const Required& item : required) {
    if (item.pointer == nullptr) {
      logger::Error("{}", item.log_text);
      return VELTOR_ERROR_INVALID_PARAM;
    }
  }
  return VELTOR_OK;
}

// Folds "unloaded" and "no manager" into one null, which every caller turns into
// VELTOR_ERROR_UNLOADED.
ClientManager* LoadedManager() { return platform::IsUnloaded() ? nullptr : ClientManager::Instance(); }

}  // namespace

extern "C" {

// Null params are an error, but empty ones pass and are dealt with in SendCustomEvent.
int veltor_send_custom_event(const char* appid, const char* params) {
  if (!wrapper::IsStrictAppId(appid)) return VELTOR_ERROR_APPID_EMPTY;
  if (const int missing = FirstMissing({{params, "veltor_send_custom_event: params is null"}})) return missing;
  return SendCustomEvent(appid, params);
}

// An empty search text passes these checks, which look for null, and is refused in SearchApp with
// a code of its own.
int veltor_search_app(const char* appid, const char* search_text, VelTorResultCallback callback, void* user_data) {
  if (!wrapper::IsLooseAppId(appid)) {
    logger::Error("veltor_search_app: app_id is null or empty");
    return VELTOR_ERROR_APPID_EMPTY;
  }
  if (const int missing = FirstMissing({{search_text, "veltor_search_app: search_text is null"},
                                        {reinterpret_cast<const void*>(callback), "veltor_search_app: handle is null"}})) {
    return missing;
  }
  return SearchApp(appid, search_text, callback, user_data);
}

// A missing appstore has its own code and is tested first. The status and the two page numbers are
// not checked here; they travel to the helper runtime as given.
int veltor_applet_bind_list(const char* appstore, const char* app_class, int app_status, bool contain_forbidden,
                            int page_no, int page_size, VelTorResultCallback callback, void* user_data) {
  if (wrapper::IsEmptyText(appstore)) {
    logger::Error("veltor_applet_bind_list: appstore is null or empty");
    return VELTOR_ERROR_APPSTORE_EMPTY;
  }
  if (const int missing =
          FirstMissing({{app_class, "veltor_applet_bind_list: app_class is null"},
                        {reinterpret_cast<const void*>(callback), "veltor_applet_bind_list: handle is null"}})) {
    return missing;
  }
  return AppletBindList(appstore, app_class, app_status, contain_forbidden, page_no, page_size, callback, user_data);
}

int veltor_performance_record(const char* appid, VelTorResultCallback callback, void* user_data) {
  if (!wrapper::IsStrictAppId(appid)) return VELTOR_ERROR_APPID_EMPTY;
  if (const int missing =
          FirstMissing({{reinterpret_cast<const void*>(callback), "veltor_performance_record: handle is null"}})) {
    return missing;
  }
  return PerformanceRecord(appid, callback, user_data);
}

int veltor_applet_info(const char* appid, VelTorResultCallback callback, void* user_data) {
  if (!wrapper::IsStrictAppId(appid)) return VELTOR_ERROR_APPID_EMPTY;
  if (const int missing = FirstMissing({{reinterpret_cast<const void*>(callback), "veltor_applet_info: handle is null"}})) {
    return missing;
  }
  return FetchAppletInfo(appid, callback, user_data);
}

// The event needs a name, so empty text is refused, while params may be empty and must just not be
// null.
int veltor_call_applet_event(const char* appid, const char* event, const char* params, VelTorResultCallback callback,
                             void* user_data) {
  if (!wrapper::IsStrictAppId(appid)) return VELTOR_ERROR_APPID_EMPTY;
  if (wrapper::IsEmptyText(event)) {
    logger::Error("veltor_call_applet_event: event is null or empty");
    return VELTOR_ERROR_INVALID_PARAM;
  }
  if (const int missing =
          FirstMissing({{params, "veltor_call_applet_event: params is null"},
                        {reinterpret_cast<const void*>(callback), "veltor_call_applet_event: handle is null"}})) {
    return missing;
  }
  return CallAppletEvent(appid, event, params, callback, user_data);
}

// Talks to the manager directly instead of through an inner function, so the unloaded test is made
// here, after the arguments. The same holds for veltor_applet_proc_info.
int veltor_invoke_back(const char* appid, VelTorBackHandler handler, void* user_data) {
  if (!wrapper::IsStrictAppId(appid)) return VELTOR_ERROR_APPID_EMPTY;
  if (const int missing = FirstMissing({{reinterpret_cast<const void*>(handler), "veltor_invoke_back: handle is null"}})) {
    return missing;
  }
  ClientManager* manager = LoadedManager();
  if (manager == nullptr) return VELTOR_ERROR_UNLOADED;
  return manager->InvokeBack(appid, handler, user_data);
}

// `type` is handed to the manager without a range check, unlike the API type in veltor_invoke_api.
int veltor_applet_proc_info(const char* appid, VelTorAppletProcInfoType type, const char* params,
                            VelTorCustomInfoHandler handler, void* user_data) {
  if (!wrapper::IsStrictAppId(appid)) return VELTOR_ERROR_APPID_EMPTY;
  if (const int missing =
          FirstMissing({{params, "veltor_applet_proc_info: params is null"},
                        {reinterpret_cast<const void*>(handler), "veltor_applet_proc_info: handle is null"}})) {
    return missing;
  }
  ClientManager* manager = LoadedManager();
  if (manager == nullptr) return VELTOR_ERROR_UNLOADED;
  return manager->CustomInfo(appid, type, params, handler, user_data);
}

int SendCustomEvent(const char* appid, const char* params) {
  ClientManager* manager = LoadedManager();
  if (manager == nullptr) return VELTOR_ERROR_UNLOADED;
  // Tested before the params, so an event for an applet that is not ready gives -200 even when
  // there is nothing to send.
  if (!manager->Ready(appid)) return VELTOR_ERROR_APPID_NO_EXISTS;
  // An empty event is a success without any message to the runtime.
  if (wrapper::IsEmptyText(params)) return VELTOR_OK;
  // An event that did not reach the runtime is not reported as sent: its link is cut.
  switch (manager->WithClient(appid, platform::kIpcMessageCustomEvent, json{{"params", params}})) {
    case ClientManager::Delivery::kWritten:
      return VELTOR_OK;
    case ClientManager::Delivery::kFailed:
      logger::Error("SendCustomEvent: SendMessage failed");
      return VELTOR_ERROR_APPID_NO_EXISTS;
    // The client can go away between the Ready test above and the send. That ends in the same code
    // as a failed write, but without a log line.
    case ClientManager::Delivery::kNoClient:
      break;
  }
  return VELTOR_ERROR_APPID_NO_EXISTS;
}

int SearchApp(const char* appid, const char* search_text, VelTorResultCallback callback, void* user_data) {
  // Comes before the manager test, so an empty text gives VELTOR_ERROR_SEARCH_TEXT_EMPTY even
  // after an unload.
  if (wrapper::IsEmptyText(search_text)) return VELTOR_ERROR_SEARCH_TEXT_EMPTY;
  ClientManager* manager = LoadedManager();
  if (manager == nullptr) return VELTOR_ERROR_UNLOADED;
  // The search text is put in the message as a JSON string and not parsed. The key name is
  // "callback_id" here and in AppletBindList but "callbackid" in the other three requests; it is
  // passed on as text, so the compiler will not notice a mix-up.
  return manager->SendHostRequest(appid, platform::kIpcMessageSearchApp, json{{"search_text", search_text}},
                                  "callback_id", callback, user_data);
}

// Asks the helper runtime rather than an applet. The host names just the store; domain, secret and
// appkey come from the configuration that a set-up export stored under that name.
int AppletBindList(const char* appstore, const char* app_class, int app_status, bool contain_forbidden, int page_no,
                   int page_size, VelTorResultCallback callback, void* user_data) {
  ClientManager* manager = LoadedManager();
  if (manager == nullptr) return VELTOR_ERROR_UNLOADED;
  const std::string helper = wrapper::constants::kVelTorHelperAppid;
  // Tested before the configuration is looked up: when both are missing, the host gets -200 and
  // not VELTOR_ERROR_CONFIG_NOT_FOUND.
  if (!manager->Ready(helper)) return VELTOR_ERROR_APPID_NO_EXISTS;
  const std::string text = GetPackerFactory()->GetVelConfigPacker()->GetConfig(appstore);
  if (text.empty()) return VELTOR_ERROR_CONFIG_NOT_FOUND;
  // With `false` as the last argument a broken text gives a discarded value instead of an
  // exception, which must not escape through a C export.
  json configuration = json::parse(text, nullptr, false);
  json data{{"app_class", app_class},
            {"app_status", app_status},
            {"contain_forbidden", contain_forbidden},
            {"page_no", page_no},
            {"page_size", page_size},
            {"domain", platform::JsonText(configuration, "domain")},
            {"secret", platform::JsonText(configuration, "secret")},
            {"appkey", platform::JsonText(configuration, "appkey")}};
  return manager->SendHostRequest(helper, platform::kIpcMessageAppletBindList, std::move(data), "callback_id",
                                  callback, user_data);
}

int PerformanceRecord(const char* appid, VelTorResultCallback callback, void* user_data) {
  ClientManager* manager = LoadedManager();
  if (manager == nullptr) return VELTOR_ERROR_UNLOADED;
  // The request has no arguments, yet its data is an empty object and not JSON null, so it has the
  // same shape as the requests that carry fields.
  return manager->SendHostRequest(appid, platform::kIpcMessagePerformanceRecord, json::object(), "callbackid",
                                  callback, user_data);
}

int FetchAppletInfo(const char* appid, VelTorResultCallback callback, void* user_data) {
  ClientManager* manager = LoadedManager();
  if (manager == nullptr) return VELTOR_ERROR_UNLOADED;
  const int result = manager->SendHostRequest(appid, platform::kIpcMessageAppletInfo, json::object(), "callbackid",
                                              callback, user_data);
  // Just this code is logged here; the others go back to the host without a line from this
  // function.
  if (result == VELTOR_ERROR_APPID_NO_EXISTS) logger::Error("FetchAppletInfo: VELTOR_ERROR_APPID_NO_EXISTS");
  return result;
}

int CallAppletEvent(const char* appid, const char* event, const char* params, VelTorResultCallback callback,
                    void* user_data) {
  ClientManager* manager = LoadedManager();
  if (manager == nullptr) return VELTOR_ERROR_UNLOADED;
  // Logs the id and the event's name but leaves the params out. Both pointers must be non-null
  // here, which the export has made sure of for its own calls.
  logger::Debug("CallAppletEvent: {} {}", appid, event);
  // `params` travels as one JSON string even when it holds JSON itself: the text {"a":1} arrives
  // as a string of seven characters, not as an object.
  const int result = manager->SendHostRequest(appid, platform::kIpcMessageCallAppletEvent,
                                              json{{"event", event}, {"params", params}}, "callbackid", callback,
                                              user_data);
  if (result == VELTOR_ERROR_APPID_NO_EXISTS) logger::Error("CallAppletEvent: VELTOR_ERROR_APPID_NO_EXISTS");
  return result;
}

}  // extern "C"
