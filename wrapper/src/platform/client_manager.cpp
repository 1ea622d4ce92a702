/*
 * Keeps the runtimes bound to applets in one table and pre-started ones in a separate list,
 * carries frames to them and reports their endings to the host. A frame for an applet is built
 * first, its connection looked up under the lock, and the write done after release. An ending runs
 * the other way: the client leaves its table under the lock, then its waiting requests are failed,
 * and then a close callback or the lifecycle handlers are queued on its pool. What the host
 * registers for an applet before a runtime binds waits in a per-applet cache, which a restart
 * fills again.
 */
#include "client_manager.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

#include "ipc_frame.h"
#include "ipc_message_types.h"
#include "library_state.h"
#include "no_destructor.h"
#include "parameter_files.h"
#include "platform_paths.h"
#include "runtime_watch.h"
#include "wrapper_log.h"

namespace com::quandrel::veltor::platform {
namespace {

// An id such as "pending_7" names a pre-started runtime, so its end is looked for in
// pending_clients_ first and in clients_ only when no entry there matches.
constexpr char kPendingPrefix[] = "pending_";

// A backward search from position 0 can match only at the start: "x_pending_1" is not a pending
// id.
bool IsPendingId(const std::string& appid) { return appid.rfind(kPendingPrefix, 0) == 0; }

// Both the frame and the seal are made before the lock is taken; only the write needs it.
std::optional<std::string> BuildFrame(const std::string& type, const nlohmann::json& data) {
  // A message that cannot be encoded gives an empty optional, which WriteFrame turns into false,
  // so callers treat encoding and writing failures alike.
  std::optional<std::string> frame = EncodeFrame(MakeSdkEnvelope(type, data));
  if (!frame) logger::Error("SendMessage cannot encode {}", type);
  return frame;
}

bool WriteFrame(const ClientManager::ConnectionPtr& connection, const std::optional<std::string>& frame) {
  if (!frame || !connection) return false;
  logger::Trace("SendMessage {}", frame->size() - kFrameHeaderSize);
  const bool written = connection->Write(*frame);
  logger::Trace("send buffer {}", written);
  if (!written) logger::Error("send ipc_len error {}", errno);
  return written;
}

}  // namespace

// The null must be checked by callers that may run during or after unloading. The function-local
// static lets concurrent first calls share one construction.
ClientManager* ClientManager::Instance() {
  static utils::NoDestructor<ClientManager> instance;
  return IsUnloaded() ? nullptr : instance.get();
}

ClientManager::ClientManager() {
  // Comes first because the next line already logs.
  logger::InitLogger(logger::kWrapperLoggerName, GetVeltorDataDir());
  logger::Info("veltor wrapper version {}-{}", "1.7.3", "07ba620");
  InitIpcMessageHandles();
}

// Built once and kept for good, so the reference stays valid for callbacks that run late on a
// pool.
const std::string& ClientManager::LostLinkAnswer() {
  static utils::NoDestructor<std::string> text(
      DumpCompact(nlohmann::json{{"errCode", VELTOR_ERROR_CONNECTION_LOST}, {"errMsg", "connection lost"}}));
  return *text;
}

bool ClientManager::Send(const ConnectionPtr& connection, const std::string& type, const nlohmann::json& data) {
  return WriteFrame(connection, BuildFrame(type, data));
}

// `under_lock` runs with the mutex held, so it may call GetClient or UnregisterClient but no
// operation that locks again. It also runs when the frame could not be encoded: the client may
// then be changed or unregistered although the result is kFailed. With kNoClient neither
// `under_lock` nor `taken` is touched.
ClientManager::Delivery ClientManager::WithClient(const std::string& appid, const std::string& type,
                                                  const nlohmann::json& data, const UnderLock& under_lock,
                                                  std::shared_ptr<Client>* taken) {
  const std::optional<std::string> frame = BuildFrame(type, data);
  std::shared_ptr<Client> client;
  ConnectionPtr connection;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    client = GetClient(appid);
    if (!client) return Delivery::kNoClient;
    // Copied before `under_lock` runs, so the write after release uses the link the client had at
    // the lookup and reads no client field unlocked.
    connection = client->connection;
    if (under_lock) under_lock(client);
  }
  if (taken != nullptr) *taken = client;
  return WriteFrame(connection, frame) ? Delivery::kWritten : Delivery::kFailed;
}

bool ClientManager::Send(const std::string& appid, const std::string& type, const nlohmann::json& data) {
  switch (WithClient(appid, type, data)) {
    case Delivery::kNoClient:
      logger::Info("Send client closed, msg ignore");
      return true;
    case Delivery::kFailed:
      logger::Error("SendMessage failed");
      return false;
    case Delivery::kWritten:
      break;
  }
  return true;
}

// Unlike the form that takes an applet id, this one also reaches a client that has left the table,
// as long as the caller still holds it.
bool ClientManager::Send(const std::shared_ptr<Client>& client, const std::string& type, const nlohmann::json& data) {
  if (!client) {
    logger::Info("Send client closed, msg ignore");
    return true;
  }
  ConnectionPtr connection;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connection = client->connection;
  }
  if (!WriteFrame(connection, BuildFrame(type, data))) {
    logger::Error("SendMessage failed");
    return false;
  }
  return true;
}

std::shared_ptr<Client> ClientManager::GetClient(const std::string& appid) {
  if (appid.empty()) return nullptr;
  // A find instead of operator[], so that asking for an unknown id adds no null entry to the
  // table.
  auto found = clients_.find(appid);
  return found == clients_.end() ? nullptr : found->second;
}

// Drops the table's reference. Were it the last one, the destructor would end the link and stop
// the pool under the registry's lock, so callers should hold the client themselves first.
bool ClientManager::EraseClient(const std::string& appid) {
  auto found = clients_.find(appid);
  if (found == clients_.end()) return false;
  logger::Debug("success erase client appid: {}", appid);
  clients_.erase(found);
  return true;
}

bool ClientManager::Exists(const std::string& appid) {
  std::lock_guard<std::mutex> lock(mutex_);
  return GetClient(appid) != nullptr;
}

// A registered client counts as ready; there is no state in between.
bool ClientManager::Ready(const std::string& appid) { return Exists(appid); }

void ClientManager::OnClientClose(const std::string& appid, const ConnectionPtr& connection) {
  OnConnectionEnd(appid, connection, VELTOR_OK, "OnClientClose client closed, msg ignore", "OnClientClose {} {}");
}

void ClientManager::OnClientError(const std::string& appid, const ConnectionPtr& connection) {
  OnConnectionEnd(appid, connection, VELTOR_ERROR_CONNECTION_LOST, "OnClientError client closed, msg ignore",
                  "OnClientError {} {}");
}

// Gathers everything under the lock and acts on it after release. A pending runtime leaves its
// list, a link that is no longer the client's own is ignored, and a registered client is
// unregistered and reported closed. `close_result` reaches the host only through a close callback,
// since lifecycle handlers receive no result.
void ClientManager::OnConnectionEnd(const std::string& appid, const ConnectionPtr& connection, int close_result,
                                    const char* ignore_text, const char* found_text) {
  std::shared_ptr<Client> client;
  Outstanding outstanding;
  VelTorCloseCallback close_callback = nullptr;
  void* close_user_data = nullptr;
  std::vector<std::shared_ptr<Client>> ended_pending;  // released after the lock
  // What an ended pending runtime was handed and never announced: its file and applet.
  std::vector<std::pair<std::uint64_t, std::string>> handed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (IsPendingId(appid)) {
      // A runtime may announce its pending id more than once: every entry of it ends here.
      for (auto pending = pending_clients_.begin(); pending != pending_clients_.end();) {
        if ((*pending)->appid == appid && (*pending)->connection == connection) {
          (*pending)->pending_link_ended = true;
          if (connection) wrapper::RuntimeWatch::Instance().NoteClosing(connection->peer_pid());
          // Zero means that no parameter file was noted for a handover, so there is nothing to
          // discard and no applet to report.
          if ((*pending)->handover_file != 0) {
            handed.emplace_back((*pending)->handover_file, (*pending)->handover_appid);
          }
          ended_pending.push_back(*pending);
          pending = pending_clients_.erase(pending);
        } else {
          ++pending;
        }
      }
      // Any of the ended entries would do: a non-null client here only skips the lookup in
      // clients_, and the function returns before using it further.
      if (!ended_pending.empty()) client = ended_pending.back();
    }
    if (!client) {
      std::shared_ptr<Client> mapped = GetClient(appid);
      // A connection that ended after its client was replaced (a restart, a second runtime
      // announcing the same applet) must not close the client that replaced it.
      if (!mapped || mapped->connection != connection) {
        // The format text arrives as a parameter, so fmt cannot check it at compile time and needs
        // the runtime wrapper.
        logger::Info(fmt::runtime(ignore_text));
        return;
      }
      logger::Debug(fmt::runtime(found_text), mapped->appid, mapped->identify);
      client = UnregisterClient(appid, outstanding);
      // Read under the lock because ShutdownAsync writes both fields under it.
      close_callback = client->close_callback;
      close_user_data = client->close_user_data;
    }
  }
  if (!ended_pending.empty()) {
    // A pending runtime ends silently; an applet it was handed but never announced leaves
    // no parameter file behind, and closes for the host, whose start of it returned 0.
    for (const auto& [file, handed_appid] : handed) {
      wrapper::ParameterFiles::Instance().Discard(file);
      // Takes the registry's mutex itself, which is not recursive, so this loop has to stay
      // outside the locked block above.
      OnRuntimeNeverBound(handed_appid);
    }
    return;
  }
  // Goes ahead of the closing below, so the failures of waiting requests are handed to the pool
  // before the host's close notice.
  FailOutstanding(client, std::move(outstanding));
  // A close callback takes the place of the "closed" lifecycle event; the handlers are called only
  // when none was given.
  if (close_callback != nullptr) {
    VelTorWorkers::DispatchOwed(
        client->workers,
        [client, close_callback, close_user_data, close_result] {
          close_callback(client->appid.c_str(), close_user_data, close_result);
        },
        "shutdown_async");
  } else {
    CallLifecycleHandle(client, kLifecycleClosed);
  }
}

// Without a client, `outstanding` is left as it was and the result is null.
std::shared_ptr<Client> ClientManager::UnregisterClient(const std::string& appid, Outstanding& outstanding) {
  std::shared_ptr<Client> client = GetClient(appid);
  if (!client) return nullptr;
  // The local pointer keeps the client alive past this erase, so neither its link nor its pool is
  // torn down while the lock is held.
  EraseClient(appid);
  outstanding = TakeOutstanding(*client);
  // Closed, restarted or gone from the link: its runtime has the close time to end, and
  // holds the applet's lock until it does.
  if (client->connection) wrapper::RuntimeWatch::Instance().NoteClosing(client->connection->peer_pid());
  return client;
}

void ClientManager::TakeOver(Client& client, Client& replaced, bool same_runtime) {
  // emplace leaves existing entries alone, so the new client's own handlers win. If it has one for
  // "closed" and the replaced client has "any" and "closed", only "any" is copied.
  for (const auto& [type, handler] : replaced.lifecycle_handlers) client.lifecycle_handlers.emplace(type, handler);
  if (same_runtime) {
    // A text the runtime brought with this announcement is kept; the old one only fills a gap,
    // together with its folder.
    if (client.parameter_text.empty()) {
      client.parameter_folder = replaced.parameter_folder;
      client.parameter_text = replaced.parameter_text;
    }
  }
}

// The returned list names just the types this call inserted. DropKeptForRestart needs it to undo
// them without removing handlers that the host had already cached for the next start.
std::vector<int> ClientManager::KeepForRestart(const Client& client) {
  ClientCache& cache = client_caches_[client.appid];
  std::vector<int> kept;
  for (const auto& [type, handler] : client.lifecycle_handlers) {
    if (cache.lifecycle_handlers.emplace(type, handler).second) kept.push_back(type);
  }
  // A count already cached wins: with 2 cached and a pool of 4 threads it stays 2, with 0 cached
  // it becomes 4.
  if (cache.worker_count <= 0 && client.workers) cache.worker_count = client.workers->thread_count();
  return kept;
}

// The lock was released since KeepForRestart, so the cache may have been used up or filled anew.
// An entry goes only if both its handler and its user data still equal the client's; a different
// registration under the same type stays. The cached worker count is left alone.
void ClientManager::DropKeptForRestart(const std::string& appid, const std::vector<int>& types, const Client& client) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto cache = client_caches_.find(appid);
  if (cache == client_caches_.end()) return;
  for (int type : types) {
    auto kept = cache->second.lifecycle_handlers.find(type);
    auto own = client.lifecycle_handlers.find(type);
    if (kept != cache->second.lifecycle_handlers.end() && own != client.lifecycle_handlers.end() &&
        kept->second.handler == own->second.handler && kept->second.user_data == own->second.user_data) {
      cache->second.lifecycle_handlers.erase(kept);
    }
  }
}

void ClientManager::CloseAll() {
  std::vector<std::shared_ptr<Client>> clients;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    logger::Info("client call CloseAll {}", clients_.size());
    // Copied because Shutdown locks again and erases from clients_, which would break this
    // iteration. A client that ends meanwhile is simply not found by Shutdown, and one that binds
    // after the copy is not closed by this call.
    for (const auto& entry : clients_) clients.push_back(entry.second);
  }
  for (const auto& client : clients) Shutdown(client->appid);
}

// Raises no closing event itself. Since the client is already unregistered when its link ends,
// OnConnectionEnd finds no match and ignores that end.
void ClientManager::Shutdown(const std::string& appid) {
  std::shared_ptr<Client> client;
  Outstanding outstanding;
  // The client leaves the registry before "shutdown" is written; it is held until then.
  const Delivery delivery = WithClient(
      appid, kIpcMessageShutdown, nlohmann::json::object(),
      [&](const std::shared_ptr<Client>&) {
        logger::Info("Shutdown: client ready, shutdown");
        UnregisterClient(appid, outstanding);
      },
      &client);
  if (delivery == Delivery::kNoClient) {
    logger::Info("Shutdown: client not exists, ignore");
    return;
  }
  // Carries on after a failed write: the client has left the table by then, and its waiting
  // requests still need their answer.
  if (delivery == Delivery::kFailed) logger::Error("SendMessage failed");
  FailOutstanding(client, std::move(outstanding));
}

// In contrast to Shutdown, the client stays registered and its requests keep waiting until the
// link ends; OnConnectionEnd then unregisters it and queues the callback. A null callback leads to
// the "closed" lifecycle event instead.
void ClientManager::ShutdownAsync(const std::string& appid, VelTorCloseCallback callback, void* user_data) {
  // The callback is stored before "shutdown" is written, so a link that ends at once still
  // finds it.
  const Delivery delivery = WithClient(appid, kIpcMessageShutdown, nlohmann::json::object(),
                                       [&](const std::shared_ptr<Client>& client) {
                                         logger::Info("Shutdown: client ready, shutdown");
                                         client->close_callback = callback;
                                         client->close_user_data = user_data;
                                         if (client->connection) {
                                           wrapper::RuntimeWatch::Instance().NoteClosing(
                                               client->connection->peer_pid());
                                         }
                                       });
  if (delivery == Delivery::kNoClient) logger::Info("Shutdown: client not exists, ignore");
  if (delivery == Delivery::kFailed) logger::Error("SendMessage failed");
}

void ClientManager::Hide(const std::string& appid) {
  std::shared_ptr<Client> client;
  const Delivery delivery = WithClient(appid, kIpcMessageHideApplet, nlohmann::json::object(), nullptr, &client);
  if (delivery == Delivery::kNoClient) {
    logger::Info("Hide client closed, msg ignore");
    return;
  }
  if (delivery == Delivery::kFailed) logger::Error("SendMessage failed");
  // The event follows the host's request, not a confirmation from the runtime, and is raised after
  // a failed write too. WithClient has set `client` in both cases that get here.
  CallLifecycleHandle(client, kLifecycleHidden);
}

void ClientManager::Show(const std::string& appid, int flags) {
  std::shared_ptr<Client> client;
  const Delivery delivery = WithClient(
      appid, kIpcMessageShowApplet, nlohmann::json{{"flags", flags}},
      [](const std::shared_ptr<Client>& found) { logger::Info("client call Show {}", found->identify); }, &client);
  if (delivery == Delivery::kNoClient) {
    logger::Info("Show client closed, msg ignore");
    return;
  }
  if (delivery == Delivery::kFailed) logger::Error("SendMessage failed");
  // As in Hide, the handlers hear of the request whether or not the frame was written.
  CallLifecycleHandle(client, kLifecycleShown);
}

bool ClientManager::SetClientLogLevel(const std::string& level) {
  std::vector<std::string> appids;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    client_log_level_ = level;
    // Only the ids are copied, because Send takes the lock again for each of them.
    for (const auto& entry : clients_) appids.push_back(entry.first);
  }
  const nlohmann::json data{{"level", level}};
  bool all_sent = true;
  // Send stands left of && so that one failure does not skip the rest: with the outcomes true,
  // false, true, three sends are made and the result is false. A client gone since the copy counts
  // as sent.
  for (const auto& appid : appids) all_sent = Send(appid, kIpcMessageSetLogLevel, data) && all_sent;
  return all_sent;
}

int ClientManager::SetPos(const std::string& appid, int, int, int, int) {
  std::lock_guard<std::mutex> lock(mutex_);
  (void)GetClient(appid);
  return VELTOR_OK;
}

std::string ClientManager::AppletPath(const std::string& appid) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<Client> client = GetClient(appid);
  return client ? client->applet_file_path : std::string();
}

// Returns the value before the increment, so the first id is 1. The counter is atomic and can be
// used with or without the lock; past the largest 32-bit value it wraps to negative ids.
int ClientManager::NextSequence() { return sequence_.fetch_add(1); }

// The start parameters win over the configuration as soon as they contain the key, even if its
// value is unusable: a null there gives 0 and the configuration is not asked. With the key in
// neither, the result is 1. Zero and negative counts are passed on, so callers must expect them;
// Client::StartWorkers raises them to 1.
int ClientManager::GetWorkerCountFromCfg(const nlohmann::json* parameters, const nlohmann::json& configuration) {
  const nlohmann::json* source = nullptr;
  if (parameters != nullptr && parameters->is_object() && parameters->contains("workers")) {
    source = &(*parameters)["workers"];
  } else if (configuration.is_object() && !configuration.empty() && configuration.contains("workers")) {
    source = &configuration["workers"];
  }
  if (source == nullptr) return 1;
  long long count = 0;
  if (source->is_string()) {
    // Reads leading digits only: "8" gives 8, "4x" gives 4 and "abc" gives 0.
    count = std::strtoll(source->get_ref<const std::string&>().c_str(), nullptr, 10);
  } else if (source->is_number()) {
    count = source->get<long long>();
  }
  // Clamped before the cast, so 5000000000 becomes INT_MAX and does not wrap to an unrelated
  // number.
  return static_cast<int>(std::clamp<long long>(count, INT_MIN, INT_MAX));
}

void ClientManager::SetWorkerCount(const std::string& appid, int count) {
  // Zero or less keeps whatever count was cached before.
  if (count <= 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  logger::Debug("client call SetWorkerCount {} {}", appid, count);
  // Changes the cache alone; a pool that is already running keeps its threads.
  client_caches_[appid].worker_count = count;
}

void ClientManager::CallLifecycleHandle(const std::shared_ptr<Client>& client, int type) {
  logger::Info("CallLifecycleHandle begin type: {}", type);
  // A client whose pool was never started raises no events.
  if (client->workers) DispatchLifecycle(*client->workers, client->lifecycle_handlers, client->appid, type);
}

void ClientManager::DispatchLifecycle(VelTorWorkers& workers, const std::map<int, LifecycleHandlerType>& handlers,
                                      const std::string& appid, int type) {
  // The catch-all handler is queued before the specific one. With both registered, a "closed"
  // event makes two jobs, and each is told the actual type, not kLifecycleAny.
  for (int key : {static_cast<int>(kLifecycleAny), type}) {
    auto found = handlers.find(key);
    if (found == handlers.end()) continue;
    logger::Info("CallLifecycleHandle trigger type: {}", type);
    // Copied into the job because the map may be gone when it runs; OnRuntimeNeverBound passes a
    // local one.
    const LifecycleHandlerType entry = found->second;
    // Every event raised reaches the host, in order, also once its runtime has gone.
    workers.Dispatch(
        [entry, appid, type] { entry.handler(static_cast<LifecycleType>(type), appid.c_str(), entry.user_data); },
        "lifecycle:" + std::to_string(type), false);
  }
}

void ClientManager::OnRuntimeNeverBound(const std::string& appid) {
  // These ids stand for no applet, so the host has nothing to be told.
  if (appid.empty() || IsPendingId(appid)) return;
  std::map<int, LifecycleHandlerType> handlers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Another runtime serves the applet now; what the host registered waits for that one.
    if (GetClient(appid)) return;
    auto cache = client_caches_.find(appid);
    if (cache == client_caches_.end()) return;
    // Handlers and cache entry leave in the same hold of the lock, so a second report for this
    // start finds no entry and the host hears "closed" once. A later start needs its handlers
    // registered again.
    handlers = std::move(cache->second.lifecycle_handlers);
    client_caches_.erase(cache);
  }
  logger::Error("runtime of {} ended before it announced itself: closed", appid);
  // The applet never had a client, so its events get a pool of their own, which ends once
  // they have run.
  auto workers = std::make_shared<VelTorWorkers>();
  if (workers->Init(1) == 0) return;
  DispatchLifecycle(*workers, handlers, appid, kLifecycleClosed);
  workers->Stop();
}

// The first registration of a type stays until the cache entry is used up; a second one gets -1
// and changes nothing. Only the cache is written, so a client that is already bound does not gain
// the handler here.
int ClientManager::RegisterLifecycleHandle(const std::string& appid, int type, VelTorLifecycleHandler handler,
                                           void* user_data) {
  std::lock_guard<std::mutex> lock(mutex_);
  ClientCache& cache = client_caches_[appid];
  if (cache.lifecycle_handlers.count(type) != 0) {
    logger::Warn("lifecycle handle type [{}] is already exists", type);
    return -1;
  }
  cache.lifecycle_handlers[type] = LifecycleHandlerType{handler, user_data};
  logger::Info("lifecycle handle type [{}] added", type);
  return VELTOR_OK;
}

// Gives the names alone, applet APIs first and webview APIs second. Their order within each array
// is unspecified, as they come from unordered maps.
std::pair<nlohmann::json, nlohmann::json> ClientManager::GetCustomApis() {
  std::lock_guard<std::mutex> lock(mutex_);
  nlohmann::json applet = nlohmann::json::array();
  nlohmann::json webview = nlohmann::json::array();
  for (const auto& entry : applet_apis_) applet.push_back(entry.first);
  for (const auto& entry : webview_apis_) webview.push_back(entry.first);
  return {applet, webview};
}

void ClientManager::InjectProxies(const std::string&, nlohmann::json& grouped) {
  nlohmann::json methods = nlohmann::json::array();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : proxies_) methods.push_back({{"method", entry.first}});
  }
  const std::string text = DumpCompact(methods);
  logger::Info("InjectProxies proxy_method {}", text);
  // Stored as JSON text, not as an array, so the reader has to parse it a second time. One proxy
  // named "pay" gives the string [{"method":"pay"}], and none gives [].
  grouped["proxy_methods"] = text;
}

void ClientManager::SetStartInterval(int milliseconds) {
  logger::Info("SetStartInterval value: {}", milliseconds);
  limiter_.set_interval(milliseconds);
}

void ClientManager::AcquirePermit() {
  // An interval of zero or less turns throttling off, so starts pass without touching the limiter.
  if (limiter_.interval() <= 0) return;
  logger::Debug("try acquire permit");
  // The registry's mutex is not taken here, so a start that has to wait does not hold up the rest
  // of the registry.
  limiter_.aquire();
  logger::Debug("try acquire success");
}

}  // namespace com::quandrel::veltor::platform
