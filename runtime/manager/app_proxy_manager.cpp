/*
 * Pairs requests to the host with their answers by id. ProxyInvoke enters a call in pending_,
 * starts its timer and sends it; then OnIpcMessage or OnProxyTimeout gets the call from Take,
 * whichever comes first, and the other finds nothing left to do. A synchronous call takes the same
 * path but waits in a nested event loop that the first of the two ends. The lock covers the table
 * and not the callbacks, so a callback may start another request.
 */
#include "manager/app_proxy_manager.h"

#include <QEventLoop>
#include <QTimer>

#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "ipc_message_types.h"
#include "manager/app_ipc_manager.h"

namespace com::quandrel::veltor::manager {

namespace JsonUtil = util::JsonUtil;
using nlohmann::json;

// Shared by the table and whoever took it, so the call outlives its erasure while its callback
// runs. The done flag is read and set under lock_.
struct AppProxyManager::PendingCall {
  int32_t id = 0;
  bool sync = false;
  bool done = false;  // answered or timed out: nothing more happens to the call
  QEventLoop* loop = nullptr;
  Callback callback;
  TimeoutCallback on_timeout;
  std::string method;
};

namespace {

const char* Mode(bool sync) { return sync ? "sync" : "async"; }

bool IsOfflineMethod(const std::string& method) { return method == "offline_basic" || method == "offline_applet"; }

}  // namespace

AppProxyManager& AppProxyManager::Instance() {
  static AppProxyManager instance(service::VelTorService::GetInstance().GetConfig().GetProxyMethods());
  return instance;
}

AppProxyManager::AppProxyManager(const QString& proxy_methods)
    : methods_(proxy_methods.isEmpty() ? json::array() : JsonUtil::Parse(proxy_methods.toStdString())) {}

// The result points into methods_, which stays as the constructor left it. Iterating an object
// visits its values, so an array and an object of entries both work; for a duplicate name the
// first entry wins.
const json* AppProxyManager::FindEntry(const std::string& name) const {
  if (!methods_.is_array() && !methods_.is_object()) return nullptr;
  for (const json& entry : methods_) {
    const json method = JsonUtil::GetValue(entry, "method");
    if (method.is_string() && method.get_ref<const std::string&>() == name) return &entry;
  }
  return nullptr;
}

bool AppProxyManager::IsProxyMethod(const std::string& name) const { return FindEntry(name) != nullptr; }

int AppProxyManager::TimeoutSecondsOf(const json& entry) {
  // Only a text of decimal digits naming 1 s up to the longest timer counts; anything else
  // (a number, a sign, "0", text that is no number, a value beyond the timer) means 30 s.
  const json timeout = JsonUtil::GetValue(entry, "timeout");
  if (!timeout.is_string()) return kDefaultTimeoutSeconds;
  const std::string& text = timeout.get_ref<const std::string&>();
  // Seven digits keep the sum below 10,000,000, so the int cannot overflow. "0000045" still reads
  // as 45, while the eight characters of "00000045" give the default 30.
  if (text.empty() || text.size() > 7) return kDefaultTimeoutSeconds;
  int seconds = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return kDefaultTimeoutSeconds;
    seconds = seconds * 10 + (c - '0');
  }
  // Callers multiply by 1000: 2147483 s gives 2147483000 ms, which still fits an int, and 2147484
  // s would not.
  return seconds >= 1 && seconds <= kMaxTimeoutSeconds ? seconds : kDefaultTimeoutSeconds;
}

int AppProxyManager::TimeoutMs(const std::string& name) const {
  const json* entry = FindEntry(name);
  return (entry != nullptr ? TimeoutSecondsOf(*entry) : kDefaultTimeoutSeconds) * 1000;
}

void AppProxyManager::RequestProxyMethod(const std::string& name, const json& params, Callback callback) {
  ProxyInvoke(name, params, std::move(callback), TimeoutCallback(), false);
}

void AppProxyManager::RequestProxyMethod(const std::string& name, const json& params, Callback callback,
                                         TimeoutCallback on_timeout) {
  ProxyInvoke(name, params, std::move(callback), std::move(on_timeout), false);
}

void AppProxyManager::RequestProxyMethodSync(const std::string& name, const json& params, Callback callback,
                                             TimeoutCallback on_timeout) {
  ProxyInvoke(name, params, std::move(callback), std::move(on_timeout), true);
}

void AppProxyManager::ProxyInvoke(const std::string& name, const json& params, Callback callback,
                                  TimeoutCallback on_timeout, bool sync) {
  const json* entry = FindEntry(name);
  // For an unregistered method neither callback runs, and the synchronous form returns at once
  // without waiting.
  if (entry == nullptr) return;
  VT_LOG(Debug) << Mode(sync) << "proxy [" << name.c_str() << "] request";
  QEventLoop loop;
  auto call = std::make_shared<PendingCall>();
  call->id = next_id_.fetch_add(1);
  call->sync = sync;
  // The pointer to this stack object stays valid because a synchronous call does not leave
  // ProxyInvoke until the loop has ended.
  call->loop = sync ? &loop : nullptr;
  call->callback = std::move(callback);
  call->on_timeout = std::move(on_timeout);
  call->method = name;
  const int32_t id = call->id;
  {
    // Entered before the timer starts and the message goes out, so an answer or a time-out always
    // finds the call.
    std::lock_guard<std::mutex> lock(lock_);
    pending_[id] = call;
  }
  // The timer holds the id and not the call: it is not cancelled by an answer, and when it fires
  // late Take returns null.
  QTimer::singleShot(TimeoutSecondsOf(*entry) * 1000, this, [this, id] { OnProxyTimeout(id); });
  AppIpcManager::Instance().Send(platform::kIpcMessageRequestProxyMethod,
                                 json{{"type", name}, {"params", params}, {"id", id}});
  if (!sync) return;
  loop.exec();
  // Take left the synchronous entry in place, so it is removed here.
  std::lock_guard<std::mutex> lock(lock_);
  pending_.erase(id);
}

std::shared_ptr<AppProxyManager::PendingCall> AppProxyManager::Take(int32_t id, bool remove) {
  std::lock_guard<std::mutex> lock(lock_);
  const auto found = pending_.find(id);
  // A synchronous entry can still be found after its answer; done keeps a second answer or the
  // late timer from running it again.
  if (found == pending_.end() || found->second->done) return nullptr;
  std::shared_ptr<PendingCall> call = found->second;
  call->done = true;
  // A synchronous call stays entered until its waiter has returned.
  if (remove && !call->sync) pending_.erase(found);
  return call;
}

void AppProxyManager::OnIpcMessage(const std::string& type, const json& data) {
  if (type != platform::kIpcMessageRequestProxyMethod || !data.is_object() || !data.contains("callback_id")) return;
  const json& raw_id = data.at("callback_id");
  if (!raw_id.is_number_integer()) return;
  // Checked at 64 bits before narrowing, so 4294967297 is refused instead of turning into call 1.
  const int64_t wide_id = raw_id.get<int64_t>();
  if (wide_id < 1 || wide_id > INT32_MAX) return;
  const std::shared_ptr<PendingCall> call = Take(static_cast<int32_t>(wide_id), true);
  if (!call) return;
  const json answer = data.contains("data") ? data.at("data") : json();
  // Host answers may hold cookies or user data: their size only.
  VT_LOG(Debug) << " receive data: " << JsonUtil::DumpStd(answer).size() << "bytes";
  VT_LOG(Info) << "proxy[" << call->method.c_str() << "] ProxyInvoke success!";
  // The callback runs before quit, so a synchronous caller finds its result in place when the wait
  // ends.
  if (call->callback) call->callback(answer);
  if (call->loop != nullptr) call->loop->quit();
}

void AppProxyManager::OnProxyTimeout(int32_t id) {
  const std::shared_ptr<PendingCall> call = Take(id, true);
  if (!call) return;
  VT_LOG(Error) << Mode(call->sync) << "proxy method timeout";
  // The offline methods get {} through the normal callback, even when the caller also gave a
  // time-out callback.
  if (IsOfflineMethod(call->method)) {
    if (call->callback) call->callback(json::object());
  } else if (call->on_timeout) {
    call->on_timeout();
  }
  if (call->loop != nullptr) call->loop->quit();
}

// Sends no id and enters nothing in pending_, so no timer runs for it.
void AppProxyManager::NotifyProxyMethod(const std::string& name, const json& params) {
  if (FindEntry(name) == nullptr) return;
  AppIpcManager::Instance().Send(platform::kIpcMessageRequestProxyMethod, json{{"type", name}, {"params", params}});
}

bool AppProxyManager::IsPending(int32_t id) const {
  std::lock_guard<std::mutex> lock(lock_);
  return pending_.count(id) > 0;
}

}  // namespace com::quandrel::veltor::manager
