// Control of running applets, the log level and the exports that do nothing on purpose.
#include <cstdlib>
#include <cstring>
#include <string>

#include "client_manager.h"
#include "export_guards.h"
#include "library_state.h"
#include "veltor_api.h"
#include "veltor_wrapper.h"
#include "wrapper_log.h"

namespace wrapper = com::quandrel::veltor::wrapper;
namespace platform = com::quandrel::veltor::platform;
namespace logger = com::quandrel::veltor::logger;
using platform::ClientManager;

namespace {

// The registry's answer that every applet export waits for: the manager when `appid` has
// a client, else null with `result` set (-116 unloaded, -200 no client, logged).
ClientManager* ExistingClient(const char* export_name, const char* appid, int& result) {
  // The unloaded flag is not read here, since both callers' paths have tested it by now. A missing
  // manager is reported with the same code as an unload. The id must already be checked, because
  // it goes to the registry as it is.
  ClientManager* manager = ClientManager::Instance();
  if (manager == nullptr) {
    result = VELTOR_ERROR_UNLOADED;
    return nullptr;
  }
  if (!manager->Exists(appid)) {
    logger::Error("{}: VELTOR_ERROR_APPID_NO_EXISTS", export_name);
    result = VELTOR_ERROR_APPID_NO_EXISTS;
    return nullptr;
  }
  // Set on this path as well, so `result` is defined whichever way the function returns.
  result = VELTOR_OK;
  return manager;
}

// Close, hide and show test the unloaded flag first, then the strict id, then the client.
int UnloadedThenStrictId(const char* appid) {
  // With this order a null id after an unload gives VELTOR_ERROR_UNLOADED, not
  // VELTOR_ERROR_APPID_EMPTY.
  if (platform::IsUnloaded()) return VELTOR_ERROR_UNLOADED;
  return wrapper::IsStrictAppId(appid) ? VELTOR_OK : VELTOR_ERROR_APPID_EMPTY;
}

// A null return means that the export must hand `result` back to the host at once; with a manager
// returned, `result` is VELTOR_OK. ExistingClient runs only after the flag and the id have passed.
ClientManager* ControlTarget(const char* export_name, const char* appid, int& result) {
  result = UnloadedThenStrictId(appid);
  return result == VELTOR_OK ? ExistingClient(export_name, appid, result) : nullptr;
}

// The frameset exports test the strict id first, then the unloaded flag, then the client.
ClientManager* FramesetTarget(const char* export_name, const char* appid, int& result) {
  // Here a null id after an unload gives VELTOR_ERROR_APPID_EMPTY, the reverse of ControlTarget.
  // Merging the two helpers would change the codes hosts see.
  if (!wrapper::IsStrictAppId(appid)) {
    result = VELTOR_ERROR_APPID_EMPTY;
    return nullptr;
  }
  if (platform::IsUnloaded()) {
    result = VELTOR_ERROR_UNLOADED;
    return nullptr;
  }
  return ExistingClient(export_name, appid, result);
}

// The applet path of a connected runtime; -200 when there is none or it is empty.
int AppletPathOf(const char* appid, std::string& path) {
  // `path` is written only once a manager is found; on the two earlier returns it keeps what the
  // caller put in.
  if (platform::IsUnloaded()) return VELTOR_ERROR_UNLOADED;
  ClientManager* manager = ClientManager::Instance();
  if (manager == nullptr) return VELTOR_ERROR_UNLOADED;
  path = manager->AppletPath(appid);
  return path.empty() ? VELTOR_ERROR_APPID_NO_EXISTS : VELTOR_OK;
}

}  // namespace

extern "C" {

// VELTOR_OK says that the client was found and that Shutdown has returned; no outcome of the
// shutdown itself is passed on.
int veltor_close_applet(const char* appid) {
  // The id is logged before any check, so null is replaced by empty text first.
  logger::Debug("veltor_close_applet, {}", appid != nullptr ? appid : "");
  int result = VELTOR_OK;
  ClientManager* manager = ControlTarget("veltor_close_applet", appid, result);
  if (manager == nullptr) return result;
  logger::Debug("veltor_close_applet: shutdown");
  manager->Shutdown(appid);
  logger::Debug("veltor_close_applet: done");
  return VELTOR_OK;
}

// The steps of ControlTarget are spelled out here so that the callback test can sit between the id
// and the client. A valid id without a client, given with a null callback, therefore yields
// VELTOR_ERROR_INVALID_PARAM and not -200.
int veltor_close_applet_async(const char* appid, VelTorCloseCallback callback, void* user_data) {
  logger::Debug("veltor_close_applet_async, {}", appid != nullptr ? appid : "");
  int result = UnloadedThenStrictId(appid);
  if (result != VELTOR_OK) return result;
  if (callback == nullptr) {
    logger::Error("veltor_close_applet_async: callback is null");
    return VELTOR_ERROR_INVALID_PARAM;
  }
  ClientManager* manager = ExistingClient("veltor_close_applet_async", appid, result);
  if (manager == nullptr) return result;
  logger::Debug("veltor_close_applet_async: shutdown");
  // The callback is handed on at this point and no earlier, so a host that gets an error code from
  // this export will not see it called for that request.
  manager->ShutdownAsync(appid, callback, user_data);
  return VELTOR_OK;
}

// The flag has to be tested here, because CloseAllApplet does not read it and answers VELTOR_OK
// even without a manager.
int veltor_close_all_applet(void) {
  if (platform::IsUnloaded()) return VELTOR_ERROR_UNLOADED;
  return CloseAllApplet();
}

int veltor_hide_applet(const char* appid) {
  logger::Debug("veltor_hide_applet");
  int result = VELTOR_OK;
  ClientManager* manager = ControlTarget("veltor_hide_applet", appid, result);
  if (manager == nullptr) return result;
  manager->Hide(appid);
  logger::Debug("veltor_hide_applet: success");
  return VELTOR_OK;
}

// The log lines carry the name veltor_show_applet for both show exports, so a log does not tell
// which one the host called. The flags go to the manager unchecked.
int veltor_show_applet_v2(const char* appid, int flags) {
  logger::Debug("veltor_show_applet");
  int result = VELTOR_OK;
  ClientManager* manager = ControlTarget("veltor_show_applet", appid, result);
  if (manager == nullptr) return result;
  manager->Show(appid, flags);
  return VELTOR_OK;
}

int veltor_show_applet(const char* appid) { return veltor_show_applet_v2(appid, 0); }

// No client lookup is made here: whether the applet exists is left to SetPos, whose code is
// returned unchanged.
int veltor_set_position(const char* appid, int x, int y, int width, int height) {
  if (platform::IsUnloaded()) return VELTOR_ERROR_UNLOADED;
  if (!wrapper::IsLooseAppId(appid)) {
    logger::Error("veltor_set_position: appid is null or empty");
    return VELTOR_ERROR_APPID_EMPTY;
  }
  // Zero passes, and so do negative x and y, which are ordinary coordinates on a desktop whose
  // screens extend left of or above the origin.
  if (width < 0 || height < 0) {
    logger::Error("veltor_set_position: width or height is negative");
    return VELTOR_ERROR_INVALID_PARAM;
  }
  ClientManager* manager = ClientManager::Instance();
  return manager != nullptr ? manager->SetPos(appid, x, y, width, height) : VELTOR_ERROR_UNLOADED;
}

// The answer is 1 or 0 and not an error code, so a bad id and an unloaded library both read as
// "not open".
int veltor_is_applet_open(const char* appid) {
  if (!wrapper::IsLooseAppId(appid)) {
    logger::Error("veltor_is_applet_open: app_id is null or empty");
    return 0;
  }
  return IsAppletOpen(appid);
}

// Both texts are checked, but RegisterProtocol then does nothing, so valid arguments give
// VELTOR_OK even after an unload.
int veltor_register_protocol(const char* protocol, const char* exe) {
  if (wrapper::IsEmptyText(protocol)) {
    logger::Error("veltor_register_protocol: protocol is null or empty");
    return VELTOR_ERROR_INVALID_PARAM;
  }
  if (wrapper::IsEmptyText(exe)) {
    logger::Error("veltor_register_protocol: exe is null or empty");
    return VELTOR_ERROR_INVALID_PARAM;
  }
  return RegisterProtocol(protocol, exe);
}

// A success is the number of bytes veltor_applet_path needs, including the closing zero: the path
// "/opt/a" has 6 bytes and gives 7. Failures such as -116 and -200 come back through the same
// return value, so hosts must test the sign before they allocate.
int veltor_applet_path_size(const char* appid) {
  if (!wrapper::IsLooseAppId(appid)) {
    logger::Error("veltor_applet_path_size: appid is null or empty");
    return VELTOR_ERROR_APPID_EMPTY;
  }
  std::string path;
  const int result = AppletPathOf(appid, path);
  return result != VELTOR_OK ? result : static_cast<int>(path.size()) + 1;
}

int veltor_applet_path(const char* appid, char* buffer) {
  if (!wrapper::IsLooseAppId(appid)) {
    logger::Error("veltor_applet_path: appid is null or empty");
    return VELTOR_ERROR_APPID_EMPTY;
  }
  if (buffer == nullptr) {
    logger::Error("veltor_applet_path: data buffer is null");
    return VELTOR_ERROR_INVALID_PARAM;
  }
  std::string path;
  const int result = AppletPathOf(appid, path);
  if (result != VELTOR_OK) return result;
  // The buffer's size is not known here. The host must have provided at least what
  // veltor_applet_path_size reported, since the copy takes the closing zero along: 7 bytes for
  // "/opt/a". On the error returns above the buffer stays untouched.
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return VELTOR_OK;
}

int veltor_frameset_stretch(const char* appid, int stretch) {
  logger::Debug("veltor_frameset_stretch");
  int result = VELTOR_OK;
  ClientManager* manager = FramesetTarget("veltor_frameset_stretch", appid, result);
  if (manager == nullptr) return result;
  // Both limits are allowed: 20 and 80 pass, 19 and 81 do not. The range is tested after the
  // client, so a bad number for an applet that is not there gives -200.
  if (stretch < 20 || stretch > 80) {
    logger::Error("veltor_frameset_stretch: INVALID_STRETCH_NUMBER");
    return INVALID_STRETCH_NUMBER;
  }
  return manager->FrameSetStretch(appid, stretch);
}

int veltor_frameset_swap(const char* appid) {
  logger::Debug("veltor_frameset_swap");
  int result = VELTOR_OK;
  ClientManager* manager = FramesetTarget("veltor_frameset_swap", appid, result);
  if (manager == nullptr) return result;
  return manager->FrameSetSwap(appid);
}

// Only null is refused here; the spelling of the level is tested in SetLogLevel, which can also be
// called directly.
int veltor_set_log_level(const char* level) {
  if (level == nullptr) {
    logger::Error("veltor_set_log_level: level is null");
    return VELTOR_ERROR_INVALID_PARAM;
  }
  return SetLogLevel(level);
}

// No export hands the host a block to release; null and library blocks alike are accepted.
void veltor_free_string(void* block) { std::free(block); }

// Asks Ready, while the control exports ask Exists, so the two need not agree about the same
// applet. The null test is for direct callers, as the export has already refused null.
int IsAppletOpen(const char* appid) {
  if (platform::IsUnloaded() || appid == nullptr) return 0;
  ClientManager* manager = ClientManager::Instance();
  return manager != nullptr && manager->Ready(appid) ? 1 : 0;
}

int RegisterProtocol(const char*, const char*) { return VELTOR_OK; }

// The comparison is exact and case matters: "warn" is accepted, "WARN" and "warning" are refused.
// Null is treated as empty text and refused too.
int SetLogLevel(const char* level) {
  const std::string text = level != nullptr ? level : "";
  if (text != "debug" && text != "info" && text != "warn" && text != "error") {
    logger::Error("invalid log level [{}]", text);
    return VELTOR_ERROR_INVALID_PARAM;
  }
  // The library's own level changes before the unloaded test. A host that gets
  // VELTOR_ERROR_UNLOADED or VELTOR_ERROR_FAILED from the lines below has still changed it.
  logger::SetLogLevel(text);
  if (platform::IsUnloaded()) return VELTOR_ERROR_UNLOADED;
  ClientManager* manager = ClientManager::Instance();
  if (manager == nullptr) return VELTOR_ERROR_UNLOADED;
  return manager->SetClientLogLevel(text) ? VELTOR_OK : VELTOR_ERROR_FAILED;
}

// Having no manager means there is nothing to close, which counts as success.
int CloseAllApplet() {
  if (ClientManager* manager = ClientManager::Instance()) manager->CloseAll();
  return VELTOR_OK;
}

int CleanCache() { return VELTOR_OK; }

}  // extern "C"
