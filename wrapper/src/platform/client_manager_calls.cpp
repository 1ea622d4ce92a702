// Host APIs and proxy methods the runtimes call, and the host's answers to those calls.
#include "client_manager.h"
#include "ipc_frame.h"
#include "ipc_message_types.h"
#include "json_read.h"
#include "library_state.h"
#include "logged_json.h"
#include "wrapper_log.h"

namespace com::quandrel::veltor::platform {
namespace {

// A proxy call that fails must end at once on the runtime's side, which ends proxy calls
// only on a "request_proxy_method" answer; the failure travels in "errMsg".
nlohmann::json ProxyFailureData(const nlohmann::json& answer) {
  // An answer that is not an object gives way to an empty object, because the key checks and the
  // assignment below need one. Other fields are kept: {"code": 3} becomes {"code": 3, "errMsg":
  // "fail"}, and an "errMsg" that is a number is overwritten too.
  nlohmann::json data = answer.is_object() ? answer : nlohmann::json::object();
  if (!data.contains("errMsg") || !data["errMsg"].is_string()) data["errMsg"] = "fail";
  return data;
}

// Null, arrays and plain values become {}, so the "data" sent to a runtime is an object whatever
// the host passed.
nlohmann::json AnswerObject(const nlohmann::json& answer) {
  return answer.is_object() ? answer : nlohmann::json::object();
}

}  // namespace

// The type picks the map that InvokeHostApi later searches; with any other type nothing is
// registered. A second registration under a name replaces the first, while a call already under
// way finishes on the object it copied out.
void ClientManager::InjectApi(int type, const std::string& name, std::shared_ptr<CustomApi> api) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto* map = type == kVelTorAppletApi ? &applet_apis_ : type == kVelTorWebViewApi ? &webview_apis_ : nullptr;
  if (map == nullptr) return;
  if (map->count(name) != 0) {
    logger::Info("override api {} ", name);
  } else if (type == kVelTorAppletApi) {
    logger::Info("add api {} ", name);
  } else {
    logger::Info("add webview api {} ", name);
  }
  (*map)[name] = std::move(api);
}

int ClientManager::RegisterProxy(const std::string& name, VelTorProxyHandler handler, void* user_data) {
  auto method = std::make_shared<ProxyMethod>(name, handler, user_data);
  std::shared_ptr<ProxyMethod> replaced;  // released after the lock
  // Declared after "replaced", so it is destroyed first: the old method's destructor then runs
  // with the mutex free.
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = proxies_.find(name);
  if (found != proxies_.end()) {
    logger::Info("override proxy_method {} ", name);
    replaced = std::move(found->second);
    found->second = std::move(method);
  } else {
    logger::Info("add proxy_method {} ", name);
    proxies_.emplace(name, std::move(method));
  }
  return VELTOR_OK;
}

void ClientManager::OnIpcMessageInvokeApi(const std::string& appid, const nlohmann::json& data) {
  InvokeHostApi(appid, data, false);
}

void ClientManager::OnIpcMessageInvokeWebApi(const std::string& appid, const nlohmann::json& data) {
  InvokeHostApi(appid, data, true);
}

// Shared path of applet and web calls. The API and the connection are copied out under the lock,
// but the API is invoked without it: the host may answer from inside Invoke, and TakeRuntimeCall
// locks the same non-recursive mutex.
void ClientManager::InvokeHostApi(const std::string& appid, const nlohmann::json& data, bool web) {
  if (IsUnloaded()) return;
  if (appid.empty()) {
    if (web) {
      logger::Info("OnIpcMessageInvokeWebApi appid is empty, should init first");
    } else {
      logger::Error("OnMessage appid is empty, should init first");
    }
    return;
  }
  const std::string params = JsonText(data, "data");
  const std::string name = JsonText(data, "event");
  if (!web) logger::Info("invoke api: {}", name);
  std::shared_ptr<CustomApi> api;
  ConnectionPtr connection;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto& map = web ? webview_apis_ : applet_apis_;
    auto found = map.find(name);
    if (found != map.end()) api = found->second;
    // With no client for the app id the connection stays null; the API still runs, but its answer
    // ends in VELTOR_ERROR_APPID_NO_EXISTS.
    if (std::shared_ptr<Client> client = GetClient(appid)) connection = client->connection;
  }
  if (!api) {
    if (web) {
      logger::Error("webapi not found: {}", name);
    } else {
      logger::Error("api not found: {}", name);
    }
    return;
  }
  const int peer_id = static_cast<int>(JsonInt(data, "callback_id"));
  // The host gets a number of its own, and the runtime's number is kept as peer_id. If the runtime
  // sends 7 and the sequence gives 41, the host answers 41 and the runtime reads 7.
  const int callback_id = NextSequence();
  if (web) {
    logger::Debug("OnIpcMessageInvokeWebApi appid: {} {}", appid, name);
  } else {
    logger::Debug("OnIpcMessageInvokeApi appid: {} {} {}", appid, name, logger::LoggedJson{data});
  }
  // Stored before Invoke, since an answer given during the call must already find its entry.
  StoreCallback(callback_id, ClientCallback{appid, nullptr, nullptr, peer_id, kRuntimeApiCall, connection});
  api->Invoke(name.c_str(), params.c_str(), callback_id, appid.c_str());
}

void ClientManager::OnIpcMessageRequestProxyMethod(const std::string& appid, const nlohmann::json& data) {
  const nlohmann::json type = data.is_object() && data.contains("type") ? data["type"] : nlohmann::json();
  const nlohmann::json params = data.is_object() && data.contains("params") ? data["params"] : nlohmann::json();
  const int request_id = static_cast<int>(JsonInt(data, "id"));
  std::shared_ptr<ProxyMethod> method;
  ConnectionPtr connection;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A "type" that is not a string counts as not found; get<std::string>() would throw on it.
    auto found = type.is_string() ? proxies_.find(type.get<std::string>()) : proxies_.end();
    if (found != proxies_.end()) method = found->second;
    if (std::shared_ptr<Client> client = GetClient(appid)) connection = client->connection;
  }
  if (!method) {
    logger::Error("proxy_method {} not found!", DumpCompact(type));
    return;
  }
  if (IsUnloaded()) return;
  const int callback_id = NextSequence();
  // An id of 0 or less, or none that can be read, stores no entry: the method still runs, but an
  // answer to its callback_id finds nothing to take.
  if (request_id > 0) {
    StoreCallback(callback_id, ClientCallback{appid, nullptr, nullptr, request_id, kRuntimeProxyCall, connection});
  }
  logger::Info("proxy_method proxy[{}] invoke", DumpCompact(type));
  method->Invoke(appid, callback_id, params);
}

// Hands an entry out once, so a second answer to the same callback_id gets VELTOR_ERROR_FAILED.
// "connection" is set only on VELTOR_OK, and the caller sends on it after the lock is gone.
int ClientManager::TakeRuntimeCall(int callback_id, ClientCallback& entry, ConnectionPtr& connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = callbacks_.find(callback_id);
  // The host's own requests wait for their runtime (or their deadline), not for the host.
  if (found == callbacks_.end() || found->second.IsHostRequest()) return VELTOR_ERROR_FAILED;
  entry = std::move(found->second);
  // Erased before the connection is checked: an answer to a runtime that has gone uses up its
  // entry as well.
  callbacks_.erase(found);
  // Only the runtime the call came from may hear the answer: not a runtime that replaced it.
  const std::shared_ptr<Client> client = GetClient(entry.appid);
  const ConnectionPtr own = entry.connection.lock();
  if (!client || !own || client->connection != own) return VELTOR_ERROR_APPID_NO_EXISTS;
  connection = own;
  return VELTOR_OK;
}

// Unlike the failure path, this one tells the two refusals apart: VELTOR_ERROR_FAILED for a number
// that has no runtime call waiting, VELTOR_ERROR_APPID_NO_EXISTS for a runtime that is gone or
// replaced.
int ClientManager::SendSuccessCallbackRes(int callback_id, const nlohmann::json& answer) {
  if (IsUnloaded()) return VELTOR_ERROR_UNLOADED;
  ClientCallback entry;
  ConnectionPtr connection;
  const int taken = TakeRuntimeCall(callback_id, entry, connection);
  if (taken == VELTOR_ERROR_FAILED) {
    logger::Info("client_callback AppId empty {}", callback_id);
    return VELTOR_ERROR_FAILED;
  }
  if (taken != VELTOR_OK) {
    logger::Info("client not ready {}", callback_id);
    return VELTOR_ERROR_APPID_NO_EXISTS;
  }
  logger::Debug("SendSuccessCallbackRes {} {}", callback_id, logger::LoggedJson{answer});
  const nlohmann::json data{{"callback_id", entry.peer_id}, {"data", AnswerObject(answer)}};
  // A proxy answer goes back under the type the request came with. For any other kind the type is
  // null: nothing is sent and the result is still VELTOR_OK.
  const char* type = entry.kind == kRuntimeApiCall     ? kIpcMessageSuccessCallbackApi
                     : entry.kind == kRuntimeProxyCall ? kIpcMessageRequestProxyMethod
                                                       : nullptr;
  if (type != nullptr && !Send(connection, type, data)) {
    logger::Error("SendMessage failed");
    return VELTOR_ERROR_APPID_NO_EXISTS;
  }
  return VELTOR_OK;
}

// Each refusal of TakeRuntimeCall comes back as VELTOR_ERROR_APPID_NO_EXISTS, even for an unknown
// callback_id.
int ClientManager::SendFailureCallbackRes(int callback_id, const nlohmann::json& answer) {
  if (IsUnloaded()) return VELTOR_ERROR_UNLOADED;
  ClientCallback entry;
  ConnectionPtr connection;
  if (TakeRuntimeCall(callback_id, entry, connection) != VELTOR_OK) {
    logger::Info("client not ready {}", callback_id);
    return VELTOR_ERROR_APPID_NO_EXISTS;
  }
  // Only the proxy branch fills in "errMsg"; an API failure has a message type of its own that
  // marks it as failed.
  const bool sent =
      entry.kind == kRuntimeProxyCall
          ? Send(connection, kIpcMessageRequestProxyMethod,
                 nlohmann::json{{"callback_id", entry.peer_id}, {"data", ProxyFailureData(answer)}})
          : Send(connection, kIpcMessageFailureCallbackApi,
                 nlohmann::json{{"callback_id", entry.peer_id}, {"data", AnswerObject(answer)}});
  if (!sent) {
    logger::Error("SendMessage failed");
    return VELTOR_ERROR_APPID_NO_EXISTS;
  }
  return VELTOR_OK;
}

}  // namespace com::quandrel::veltor::platform
