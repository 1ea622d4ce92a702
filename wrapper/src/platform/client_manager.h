#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
#include "request_deadlines.h"
#include "veltor_api.h"

namespace com::quandrel::veltor::platform {

// The registry of everything the library knows about runtimes and about the host's
// registrations. One non-recursive mutex guards all of it. No frame is ever written while it
// is held: a frame is sealed before the lock is taken, the connection is taken under it, and
// the write happens after it is released (each connection keeps its frames whole), so a
// runtime that stops reading costs only its own writes. Host callbacks never run under it.
class ClientManager {
 public:
  using Handler = void (ClientManager::*)(const std::string& appid, const nlohmann::json& data);
  using ConnectionPtr = std::shared_ptr<IpcConnection>;
  using UnderLock = std::function<void(const std::shared_ptr<Client>& client)>;

  // What became of a frame for an applet.
  enum class Delivery { kNoClient, kWritten, kFailed };

  // The "data" a host callback receives for a request whose runtime went away (closed,
  // failed, restarted or replaced) before it answered.
  static const std::string& LostLinkAnswer();
  // The "data" a host callback receives for a request the runtime did not answer in time.
  static const std::string& TimeoutAnswer();

  // How long the host's requests wait for a runtime's answer unless the store's
  // "request_timeout_ms" says otherwise.
  static constexpr std::chrono::milliseconds kDefaultRequestTimeout{60000};
  static constexpr std::chrono::milliseconds kMaxRequestTimeout{24 * 60 * 60 * 1000};
  // The store's "request_timeout_ms" (a positive number of milliseconds, as number or text),
  // else the default; values beyond the maximum are cut to it.
  static std::chrono::milliseconds RequestTimeoutFromCfg(const nlohmann::json& configuration);
  // The store's configuration as JSON (null when there is none or it does not parse).
  static nlohmann::json StoreConfiguration(const std::string& appstore);

  // Made on first use and never destroyed; null once the library is unloaded.
  static ClientManager* Instance();

  ClientManager();
  ClientManager(const ClientManager&) = delete;
  ClientManager& operator=(const ClientManager&) = delete;

  // --- The link: writing frames and routing what runtimes send.
  bool Send(const ConnectionPtr& connection, const std::string& type, const nlohmann::json& data);
  // Routes one message of `connection`; `weight` is the size of its frame. Returns once the
  // client's queue has room for the next one, so that a reader that calls it stops reading
  // while the host's callbacks lag behind.
  void OnMessage(nlohmann::json envelope, const ConnectionPtr& connection, std::size_t weight = 0);
  std::shared_ptr<Client> OnIpcMessageInit(const nlohmann::json& envelope, const ConnectionPtr& connection);

  // --- Registry. GetClient/EraseClient expect the caller to hold the lock; every other
  // operation takes it itself, and none writes while holding it.
  // The one road of a frame to a registered runtime: under the lock, finds the client of
  // `appid` and runs `under_lock` on it (which may change or unregister it); after the lock
  // is released, writes the frame on that client's connection, holding the client until the
  // write is done. `taken` receives the client.
  Delivery WithClient(const std::string& appid, const std::string& type, const nlohmann::json& data,
                      const UnderLock& under_lock = nullptr, std::shared_ptr<Client>* taken = nullptr);
  // True when the frame was written or nobody is registered under `appid` (logged).
  bool Send(const std::string& appid, const std::string& type, const nlohmann::json& data);
  // Writes on the client's connection; the caller must not hold the lock.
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
  // A runtime started for `appid` ended without ever announcing it: the lifecycle handlers
  // the host registered for that start hear "closed", unless another runtime of the applet
  // has bound meanwhile.
  void OnRuntimeNeverBound(const std::string& appid);
  int RegisterLifecycleHandle(const std::string& appid, int type, VelTorLifecycleHandler handler, void* user_data);

  // --- Registrations that travel in the start parameters.
  std::pair<nlohmann::json, nlohmann::json> GetCustomApis();
  void InjectProxies(const std::string& appid, nlohmann::json& grouped);

  // --- Pending (pre-started) runtimes.
  int PendingClientSize(const std::string& appstore);
  bool ExistsPendingClient(const std::string& appstore);
  bool PendingStart(const std::string& appstore, const std::string& appid, void* hwnd, const nlohmann::json& start);
  // The first pending runtime of the store not yet handed an applet, marked as handed over;
  // null when there is none. The caller sends it "launch_applet" (no lock is held then) and,
  // once sent, notes the applet's parameter file on it.
  std::shared_ptr<Client> TakePendingClient(const std::string& appstore);
  void NoteHandover(const std::shared_ptr<Client>& client, const std::string& appid, std::uint64_t parameter_file);
  static nlohmann::json LaunchData(const std::string& appid, void* hwnd, const nlohmann::json& start);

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
  // The host's requests still waiting on a runtime that leaves the registry.
  using Outstanding = std::vector<ClientCallback>;
  // Under the lock: removes and returns what waits on `client`'s connection.
  Outstanding TakeOutstanding(Client& client);
  // Without the lock: answers each with the lost-link failure, on the client's pool.
  void FailOutstanding(const std::shared_ptr<Client>& client, Outstanding outstanding);
  // Under the lock: unregisters the client of `appid` and takes what waits on it.
  std::shared_ptr<Client> UnregisterClient(const std::string& appid, Outstanding& outstanding);
  // Under the lock: a runtime that replaces `replaced` for the same applet takes over its
  // lifecycle handlers (and, when it is the same runtime announcing itself again, its
  // parameter text; its open requests stay with its connection).
  static void TakeOver(Client& client, Client& replaced, bool same_runtime);
  // Under the lock: the lifecycle handlers and worker count of a restarted runtime go back
  // to the applet's cache for the runtime that replaces it; returns the types restored.
  std::vector<int> KeepForRestart(const Client& client);
  void DropKeptForRestart(const std::string& appid, const std::vector<int>& types, const Client& client);

  static void DispatchLifecycle(VelTorWorkers& workers, const std::map<int, LifecycleHandlerType>& handlers,
                                const std::string& appid, int type);
  void InitIpcMessageHandles();
  void OnConnectionEnd(const std::string& appid, const ConnectionPtr& connection, int close_result,
                       const char* ignore_text, const char* found_text);
  void InvokeHostApi(const std::string& appid, const nlohmann::json& data, bool web);
  // Stores a request of the host to `target` under a new id, with the target's connection,
  // pool and deadline, and gives the id and the connection to send it on, in one hold of the
  // lock; false when the target is not connected.
  bool StoreHostRequest(const std::string& target, ClientCallback entry, int& callback_id, ConnectionPtr& connection);
  // Stores a request of the host (`entry` names its kind and callback) and sends it to
  // `target` with its id under `id_key` in `data`. kWritten also when the request's deadline
  // or the end of its runtime took it before the write failed (its callback then carries the
  // failure).
  Delivery SendRequest(const std::string& target, ClientCallback entry, const std::string& type, nlohmann::json data,
                       const char* id_key);
  // Writes a stored host request. A request whose frame was not written is removed, its
  // callback never to run, and the result is false; true when written, or when its deadline
  // or the end of its runtime took the request first (its callback then carries the failure).
  bool SendHostRequestFrame(int callback_id, const ConnectionPtr& connection, const std::string& type,
                            const nlohmann::json& data);
  // The runtime's answers to the host's requests: the kind of request each ends and the key
  // of its id.
  struct AnswerRoute {
    ClientCallbackKind kind;
    const char* id_key;
    const char* arrived;     // log line of an answer with its data (none: only its id is logged)
    const char* no_request;  // log line of an answer nothing waits for
  };
  static const AnswerRoute* AnswerRouteOf(const std::string& type);
  // Takes the request of the host that `appid`'s answer ends, out of the table under the
  // lock, with the text its callback receives; none when no request of that kind waits under
  // the id for that runtime (answered, timed out, ended with its link, or never made).
  std::optional<ClientCallback> TakeAnswered(const AnswerRoute& route, const std::string& appid,
                                             const nlohmann::json& data, std::string& text);
  // Takes and answers at once (the handlers of the answer messages).
  void AnswerNow(const AnswerRoute& route, const std::string& appid, const nlohmann::json& data);
  // Under the lock: removes a pending request, with its deadline.
  void EraseRequestLocked(std::unordered_map<int, ClientCallback>::iterator entry);
  // The deadline of each of `ids` has passed: each request still waiting hears the timeout.
  void ExpireRequests(const std::vector<int>& ids);
  // The host's answer to a runtime's call, in one hold of the lock: the entry is removed and
  // the connection it must go back on is given; -1 without an entry, -200 when the runtime it
  // belongs to is no longer registered on that connection.
  int TakeRuntimeCall(int callback_id, ClientCallback& entry, ConnectionPtr& connection);
  // Unregisters the client of `appid`, answering what waited on it with the lost-link
  // failure; null when there is none.
  std::shared_ptr<Client> TakeRegisteredClient(const std::string& appid);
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
  // Last: its thread calls into the members above.
  RequestDeadlines deadlines_{[this](const std::vector<int>& ids) { ExpireRequests(ids); }};
};

}  // namespace com::quandrel::veltor::platform
