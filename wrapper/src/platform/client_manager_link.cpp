// Routing of runtime messages and the binding of connections to clients.
#include <algorithm>

#include "client_manager.h"
#include "ipc_frame.h"
#include "ipc_message_types.h"
#include "json_read.h"
#include "library_state.h"
#include "logged_json.h"
#include "parameter_files.h"
#include "runtime_watch.h"
#include "wrapper_log.h"

namespace com::quandrel::veltor::platform {

void ClientManager::InitIpcMessageHandles() {
  handlers_[kIpcRestart] = &ClientManager::OnIpcMessageRestart;
  handlers_[kIpcMessageInvokeApi] = &ClientManager::OnIpcMessageInvokeApi;
  handlers_[kIpcMessageInvokeWebApi] = &ClientManager::OnIpcMessageInvokeWebApi;
  handlers_[kIpcMessageSuccessCallbackApi] = &ClientManager::OnIpcMessageCallApi;
  handlers_[kIpcMessageFailureCallbackApi] = &ClientManager::OnIpcMessageCallApi;
  handlers_[kIpcMessageSuccessCallbackWebApi] = &ClientManager::OnIpcMessageCallApi;
  handlers_[kIpcMessageFailureCallbackWebApi] = &ClientManager::OnIpcMessageCallApi;
  handlers_[kIpcMessageDomReady] = &ClientManager::OnIpcMessageDomReady;
  handlers_[kIpcMessageErrorPageShow] = &ClientManager::OnIpcMessageErrorPageShow;
  handlers_[kIpcMessageNavigateToMiniProgram] = &ClientManager::OnIpcMessageNavigateToMiniProgram;
  handlers_[kIpcMessageAppVisiable] = &ClientManager::OnIpcMessageAppVisiable;
  handlers_[kIpcMessageMoreBtnClick] = &ClientManager::OnIpcMessageMoreBtnClick;
  handlers_[kIpcLifecycleClosed] = &ClientManager::OnIpcLifecycleClosed;
  handlers_[kIpcH5TitleChange] = &ClientManager::OnkIpcH5TitleChange;
  handlers_[kIpcMessageBackButtonClick] = &ClientManager::OnIpcMessageBackButtonClick;
  handlers_[kIpcMessageCustomInfo] = &ClientManager::OnIpcMessageCustomInfo;
  handlers_[kIpcMessageRequestProxyMethod] = &ClientManager::OnIpcMessageRequestProxyMethod;
}

namespace {

// The messages that tell of a lifecycle event: the event is raised as the message is read, so
// that it keeps its place before a "closed" that follows, and reaches the host also when the
// runtime ends before the message's job has run.
int LifecycleOfMessage(const std::string& type) {
  if (type == kIpcMessageDomReady) return kLifecycleDomReady;
  if (type == kIpcMessageErrorPageShow) return kLifecycleErrorPage;
  return 0;
}

}  // namespace

void ClientManager::OnMessage(nlohmann::json envelope, const ConnectionPtr& connection, std::size_t weight) {
  if (IsUnloaded()) return;
  const std::string type = JsonText(envelope, "type");
  if (type.empty()) {
    logger::Error("msg type is empty");
    return;
  }
  auto data = envelope.find("data");
  if (data == envelope.end()) {
    logger::Error("data is empty");
    return;
  }
  if (type == kIpcMessageInit) {
    const std::string appid = JsonText(envelope, "appid");
    // No look-up ever finds a client without an app id: registering one would keep the
    // connection and its workers for good.
    if (appid.empty()) {
      logger::Error("init without appid, ignored");
      return;
    }
    std::shared_ptr<Client> client = OnIpcMessageInit(envelope, connection);
    if (!StartsWith(appid, "pending_")) CallLifecycleHandle(client, kLifecycleStarted);
    return;
  }
  auto handler = handlers_.find(type);
  if (handler == handlers_.end() || handler->second == nullptr) return;
  const std::string appid = JsonText(envelope, "appid");
  std::shared_ptr<Client> client;
  bool must_run = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Client> found = GetClient(appid);
    // A connection speaks only for the client it is bound to.
    if (found && found->connection == connection && found->workers) {
      client = std::move(found);
      // Only a runtime's first "lifecycle_closed" is owed to the host; repeats may be
      // dropped like any other message once the client has gone.
      must_run = type == kIpcLifecycleClosed && !client->closed_message_queued;
      if (must_run) client->closed_message_queued = true;
    }
  }
  if (!client) {
    logger::Info("client not found, ignore {}", type);
    return;
  }
  logger::Debug("client found, dispatch {} {}", type, appid);
  const std::shared_ptr<VelTorWorkers> workers = client->workers;
  if (const AnswerRoute* route = AnswerRouteOf(type)) {
    // The answer takes its request now, in the order the runtime sent it: a deadline or the
    // link's end that comes later finds it answered.
    std::string text;
    if (std::optional<ClientCallback> request = TakeAnswered(*route, appid, *data, text)) {
      workers->Dispatch([request = std::move(*request), text = std::move(text)] { request.Answer(text.c_str()); },
                        type, false, weight);
    }
  } else {
    if (const int event = LifecycleOfMessage(type)) CallLifecycleHandle(client, event);
    workers->Dispatch(
        [this, method = handler->second, appid, data = std::move(*data)] { (this->*method)(appid, data); }, type,
        !must_run, weight);
  }
  // A client the host closes meanwhile stops its pool, which ends this wait.
  client.reset();
  workers->WaitForRoom();
}

std::shared_ptr<Client> ClientManager::OnIpcMessageInit(const nlohmann::json& envelope,
                                                        const ConnectionPtr& connection) {
  const std::string appid = JsonText(envelope, "appid");
  const nlohmann::json& data = envelope["data"];
  const std::string pending_appid = JsonText(data, "pending_appid");
  std::shared_ptr<Client> client;
  std::shared_ptr<Client> replaced;  // released after the lock
  Outstanding outstanding;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto pending = std::find_if(pending_clients_.begin(), pending_clients_.end(), [&](const auto& candidate) {
      return !pending_appid.empty() && candidate->appid == pending_appid && candidate->connection == connection;
    });
    if (pending != pending_clients_.end()) {
      client = *pending;
      pending_clients_.erase(pending);
    } else {
      client = std::make_shared<Client>();
    }
  }
  client->appid = appid;
  client->identify = JsonText(data, "identify");
  client->appstore = JsonText(data, "appstore");
  client->request_timeout = RequestTimeoutFromCfg(StoreConfiguration(client->appstore));
  const pid_t peer = connection ? connection->peer_pid() : 0;
  wrapper::RuntimeWatch& watch = wrapper::RuntimeWatch::Instance();
  std::unique_lock<std::mutex> lock(mutex_);
  if (StartsWith(appid, "pending_")) {
    pending_clients_.push_back(client);
  } else {
    bool same_runtime = false;
    auto existing = clients_.find(appid);
    if (existing != clients_.end()) {
      replaced = existing->second;
      // A runtime announcing itself again keeps its own link alive; another runtime's
      // requests end with it.
      same_runtime = replaced->connection == connection;
      if (same_runtime) {
        replaced->connection.reset();
      } else {
        outstanding = TakeOutstanding(*replaced);
        // Its link ends with it: that runtime has the close time to end.
        if (replaced->connection) watch.NoteClosing(replaced->connection->peer_pid());
      }
    }
    clients_[appid] = client;
    int worker_count = 1;
    auto cache = client_caches_.find(appid);
    if (cache != client_caches_.end()) {
      client->lifecycle_handlers = std::move(cache->second.lifecycle_handlers);
      worker_count = cache->second.worker_count;
      client_caches_.erase(cache);
    }
    if (replaced) {
      TakeOver(*client, *replaced, same_runtime);
      if (worker_count <= 0 && replaced->workers) worker_count = replaced->workers->thread_count();
    }
    client->StartWorkers(std::max(worker_count, 1));
  }
  client->mutexname = JsonText(data, "mutexname");
  client->applet_file_path = JsonText(data, "applet_file_path");
  logger::Debug("OnIpcMessageInit begin {}, date: {}", client->identify, logger::LoggedJson{data});
  client->connection = connection;
  // Under the lock, so that a start asking about the applet finds it either still starting
  // or already registered.
  watch.NoteBound(client->identify, peer, appid);
  logger::Info("OnIpcMessageInit end {}", client->identify);
  lock.unlock();
  // The runtime has read its parameter file: the secrets leave the disk; a restart gets
  // the text back from the client (this connection's next message is read only after this).
  // The file is named by the identify the runtime was started with, which may not be the one
  // it announces (a QR code's applet is known only once resolved; a pre-started runtime reads
  // its applet's file when handed it). Removed once the runtime is registered: whoever sees
  // the file gone finds the runtime known.
  wrapper::ParameterFiles& files = wrapper::ParameterFiles::Instance();
  const std::string started_as = watch.StartIdentify(client->identify, peer);
  std::optional<wrapper::ParameterFiles::Written> read = files.Consume(started_as);
  if (!read && started_as != client->identify) read = files.Consume(client->identify);
  if (read) {
    client->parameter_folder = read->folder;
    client->parameter_text = std::move(read->sealed);
  }
  if (client->handover_file != 0) files.Discard(client->handover_file);
  client->handover_file = 0;
  if (replaced) FailOutstanding(replaced, std::move(outstanding));
  return client;
}

int ClientManager::PendingClientSize(const std::string& appstore) {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(std::count_if(pending_clients_.begin(), pending_clients_.end(),
                                        [&](const auto& client) { return client->appstore == appstore; }));
}

bool ClientManager::ExistsPendingClient(const std::string& appstore) {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(pending_clients_.begin(), pending_clients_.end(),
                     [&](const auto& client) { return client->appstore == appstore && !client->handed_over; });
}

bool ClientManager::PendingStart(const std::string& appstore, const std::string& appid, void* hwnd,
                                 const nlohmann::json& start) {
  const std::shared_ptr<Client> pending = TakePendingClient(appstore);
  if (!pending) return false;
  logger::Debug("StartApplet PendingStart success {}", appid);
  return Send(pending, kIpcLaunchApplet, LaunchData(appid, hwnd, start));
}

std::shared_ptr<Client> ClientManager::TakePendingClient(const std::string& appstore) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto pending = std::find_if(pending_clients_.begin(), pending_clients_.end(), [&](const auto& client) {
    return client->appstore == appstore && !client->handed_over;
  });
  if (pending == pending_clients_.end()) return nullptr;
  (*pending)->handed_over = true;
  return *pending;
}

void ClientManager::NoteHandover(const std::shared_ptr<Client>& client, const std::string& appid,
                                 std::uint64_t parameter_file) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // While the runtime is still pending, its end owes the host the applet's close; once it
    // announced the applet, the file is read and the client's own end does that.
    if (std::find(pending_clients_.begin(), pending_clients_.end(), client) != pending_clients_.end()) {
      client->handover_file = parameter_file;
      client->handover_appid = appid;
      return;
    }
    // Not pending any more: it is announcing the applet (or has), unless its link ended.
    if (!client->pending_link_ended) return;
  }
  // The runtime ended between "launch_applet" and now, without announcing the applet.
  wrapper::ParameterFiles::Instance().Discard(parameter_file);
  OnRuntimeNeverBound(appid);
}

nlohmann::json ClientManager::LaunchData(const std::string& appid, void* hwnd, const nlohmann::json& start) {
  nlohmann::json data{{"appid", appid}};
  if (hwnd != nullptr) data["hwnd"] = fmt::format("{}", fmt::ptr(hwnd));
  if (!start.is_null() && !start.empty()) data["params"] = start;
  return data;
}

}  // namespace com::quandrel::veltor::platform
