#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "client.h"
#include "custom_api.h"
#include "ipc_connection.h"
#include "proxy_method.h"
#include "rate_limiter.h"
#include "veltor_api.h"

namespace com::quandrel::veltor::platform {

// The registry of everything the library knows about runtimes and about the host's
// registrations. One non-recursive mutex guards all of it. A frame to an applet is sealed
// before it is taken and written after it is released (each connection keeps its frames
// whole); only control messages that must go out before the registry changes are written
// under it. Host callbacks never run under it.
class ClientManager {
 public:
  using Handler = void (ClientManager::*)(const std::string& appid, const nlohmann::json& data);
  using ConnectionPtr = std::shared_ptr<IpcConnection>;

  // Made on first use and never destroyed; null once the library is unloaded.
  static ClientManager* Instance();

  ClientManager();
  ClientManager(const ClientManager&) = delete;
  ClientManager& operator=(const ClientManager&) = delete;

  // --- The link: writing frames and routing what runtimes send.
  bool Send(const ConnectionPtr& connection, const std::string& type, const nlohmann::json& data);
  void OnMessage(nlohmann::json envelope, const ConnectionPtr& connection);
  std::shared_ptr<Client> OnIpcMessageInit(const nlohmann::json& envelope, const ConnectionPtr& connection);

  // --- Registry. The by-client Send and GetClient/EraseClient expect the caller to hold
  // the lock; every other operation takes it itself.
  bool Send(const std::string& appid, const std::string& type, const nlohmann::json& data);
  bool Send(const std::shared_ptr<Client>& client, const std::string& type, const nlohmann::json& data);
  std::shared_ptr<Client> GetClient(const std::string& appid);
  bool EraseClient(const std::string& appid);
  bool Exists(const std::string& appid);
  bool Ready(const std::string& appid);
  // The end of a connection; acts only when `connection` is still the client's own.
  void OnClientClose(const std::string& appid, const ConnectionPtr& connection);
  void OnClientError(const std::string& appid, const ConnectionPtr& connection);
  void CloseAll();
  void Shutdown(const std::string& appid);
  void ShutdownAsync(const std::string& appid, VelTorCloseCallback callback, void* user_data);
  void Hide(const std::string& appid);
  void Show(const std::string& appid, int flags);
  bool SetClientLogLevel(const std::string& level);
  int SetPos(const std::string& appid, int x, int y, int width, int height);
  // The applet path the runtime reported; empty without a client.
  std::string AppletPath(const std::string& appid);

  // --- Pending requests, keyed by numbers of the one sequence counter.
  int NextSequence();
  void StoreCallback(int callback_id, const ClientCallback& entry);
  ClientCallback GetCallback(int callback_id);
  void EraseCallback(int callback_id);

  // --- Worker pools and lifecycle events.
  static int GetWorkerCountFromCfg(const nlohmann::json* parameters, const nlohmann::json& configuration);
  void SetWorkerCount(const std::string& appid, int count);
  void CallLifecycleHandle(const std::shared_ptr<Client>& client, int type);
  int RegisterLifecycleHandle(const std::string& appid, int type, VelTorLifecycleHandler handler, void* user_data);

  // --- Registrations that travel in the start parameters.
  std::pair<nlohmann::json, nlohmann::json> GetCustomApis();
  void InjectProxies(const std::string& appid, nlohmann::json& grouped);

  // --- Pending (pre-started) runtimes.
  int PendingClientSize(const std::string& appstore);
  bool ExistsPendingClient(const std::string& appstore);
  bool PendingStart(const std::string& appstore, const std::string& appid, void* hwnd, const nlohmann::json& start);

  // --- Start throttling.
  void SetStartInterval(int milliseconds);
  void AcquirePermit();
  utils::RateLimiter& limiter() { return limiter_; }

  // --- Host APIs and proxy methods.
  void InjectApi(int type, const std::string& name, std::shared_ptr<CustomApi> api);
  int RegisterProxy(const std::string& name, VelTorProxyHandler handler, void* user_data);
  int InvokeApi(int type, const std::string& appid, const std::string& api, const std::string& params,
                VelTorResultCallback callback, void* user_data);
  int SendSuccessCallbackRes(int callback_id, const nlohmann::json& answer);
  int SendFailureCallbackRes(int callback_id, const nlohmann::json& answer);
  // Stores a host request and sends it; -200 when the target is not connected.
  int SendHostRequest(const std::string& target, const std::string& type, nlohmann::json data,
                      const char* id_key, VelTorResultCallback callback, void* user_data);

  // --- Host hooks and applet control.
  int PreloadProcess(const std::string& appstore);
  int InvokeBack(const std::string& appid, VelTorBackHandler handler, void* user_data);
  int CustomInfo(const std::string& appid, int type, const std::string& params, VelTorCustomInfoHandler handler,
                 void* user_data);
  int FrameSetStretch(const std::string& appid, int stretch);
  int FrameSetSwap(const std::string& appid);

  // --- Handlers of runtime messages (run on the sending client's worker pool).
  void OnIpcMessageRestart(const std::string& appid, const nlohmann::json& data);
  void OnIpcMessageInvokeApi(const std::string& appid, const nlohmann::json& data);
  void OnIpcMessageInvokeWebApi(const std::string& appid, const nlohmann::json& data);
  void OnIpcMessageCallApi(const std::string& appid, const nlohmann::json& data);
  void OnIpcMessageDomReady(const std::string& appid, const nlohmann::json& data);
  void OnIpcMessageErrorPageShow(const std::string& appid, const nlohmann::json& data);
  void OnIpcMessageNavigateToMiniProgram(const std::string& appid, const nlohmann::json& data);
  void OnIpcMessageAppVisiable(const std::string& appid, const nlohmann::json& data);
  void OnIpcMessageMoreBtnClick(const std::string& appid, const nlohmann::json& data);
  void OnIpcLifecycleClosed(const std::string& appid, const nlohmann::json& data);
  void OnkIpcH5TitleChange(const std::string& appid, const nlohmann::json& data);
  void OnIpcMessageBackButtonClick(const std::string& appid, const nlohmann::json& data);
  void OnIpcMessageCustomInfo(const std::string& appid, const nlohmann::json& data);
  void OnIpcMessageRequestProxyMethod(const std::string& appid, const nlohmann::json& data);

  std::mutex& mutex() { return mutex_; }

 private:
  void InitIpcMessageHandles();
  void OnConnectionEnd(const std::string& appid, const ConnectionPtr& connection, int close_result,
                       const char* ignore_text, const char* found_text);
  void InvokeHostApi(const std::string& appid, const nlohmann::json& data, bool web);
  // Stores a host request to `target` under a new id and gives the id and the connection to
  // send it on, in one hold of the lock; false when the target is not connected.
  bool StoreHostRequest(const std::string& target, VelTorResultCallback callback, void* user_data, int& callback_id,
                        ConnectionPtr& connection);
  void SendHostRequestFrame(const ConnectionPtr& connection, const std::string& type, const nlohmann::json& data);
  // Removes and returns a host request that `appid` may answer; an empty entry otherwise.
  ClientCallback TakeHostRequest(int callback_id, const std::string& appid);
  std::shared_ptr<Client> TakeRegisteredClient(const std::string& appid);
  // The runtime's answer to a back-button or custom-info request, handed to the host's hook.
  struct HookTexts {
    const char* arrived;
    const char* no_client;
    const char* no_handler;
  };
  template <typename Registration>
  void DeliverHookAnswer(const std::string& appid, const nlohmann::json& data,
                         std::map<int, Registration> Client::*requests, const HookTexts& texts);

  std::map<std::string, Handler> handlers_;
  std::string client_log_level_;
  std::unordered_map<std::string, std::shared_ptr<Client>> clients_;
  std::unordered_map<std::string, std::shared_ptr<ProxyMethod>> proxies_;
  std::vector<std::shared_ptr<Client>> pending_clients_;
  std::unordered_map<std::string, std::shared_ptr<CustomApi>> applet_apis_;
  std::unordered_map<std::string, std::shared_ptr<CustomApi>> webview_apis_;
  std::unordered_map<int, ClientCallback> callbacks_;
  std::mutex mutex_;
  std::atomic<std::int32_t> sequence_{1};
  utils::RateLimiter limiter_;
  std::map<std::string, ClientCache> client_caches_;
};

}  // namespace com::quandrel::veltor::platform
