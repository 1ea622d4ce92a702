// The table of pending requests, and the host's requests to runtimes in it: stored with a
// deadline, sent, and ended exactly once, by the runtime's answer, the deadline or the end of
// the runtime's link.
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <type_traits>
#include <vector>

#include "client_manager.h"
#include "ipc_frame.h"
#include "ipc_message_types.h"
#include "json_read.h"
#include "library_state.h"
#include "no_destructor.h"
#include "wrapper_log.h"

namespace com::quandrel::veltor::platform {
namespace {

// Requests to runtimes are stored under an id and a deadline, written to the client's connection
// with that id in the JSON, and matched again by the id when an answer comes. Removing an entry
// from callbacks_ under mutex_ decides who ends the request: TakeAnswered, ExpireRequests,
// TakeOutstanding and a failed write in SendHostRequestFrame compete for it, and the losers find
// nothing. StoreHostRequest has to run before the write, or a fast answer would find no entry.
// Answers and timeouts reach callbacks only after the lock taken here is released.
static_assert(std::is_same_v<HookHandler, VelTorBackHandler> && std::is_same_v<HookHandler, VelTorCustomInfoHandler>,
              "both host hooks are called through one pointer type");

// Works on a copy, and turns anything that is not an object into {}, so the handler gets an object
// in either case: {"callback_id":7,"x":1} becomes {"x":1}.
nlohmann::json WithoutCallbackId(const nlohmann::json& data) {
  nlohmann::json copy = data.is_object() ? data : nlohmann::json::object();
  copy.erase("callback_id");
  return copy;
}

}  // namespace

// Built on the first call and never destroyed, because detached workers may still read the text
// while the process exits.
const std::string& ClientManager::TimeoutAnswer() {
  static utils::NoDestructor<std::string> text(
      DumpCompact(nlohmann::json{{"errCode", VELTOR_ERROR_TIMEOUT}, {"errMsg", "timeout"}}));
  return *text;
}

// Accepts an integer or a string of digits: 2500 and "2500" both give 2500 ms. A missing key takes
// the default silently; zero, a negative number, a fraction such as 2.5 or another type takes it
// with a warning.
std::chrono::milliseconds ClientManager::RequestTimeoutFromCfg(const nlohmann::json& configuration) {
  if (!configuration.is_object() || !configuration.contains("request_timeout_ms")) return kDefaultRequestTimeout;
  const nlohmann::json& value = configuration["request_timeout_ms"];
  long long milliseconds = 0;
  if (value.is_string()) {
    // strtoll stops at the first character that is no digit, so "1500ms" reads as 1500 and "abc"
    // as 0, which falls to the default below. An overflowing number saturates and is then capped.
    milliseconds = std::strtoll(value.get_ref<const std::string&>().c_str(), nullptr, 10);
  } else if (value.is_number_integer()) {
    milliseconds = value.get<long long>();
  }
  if (milliseconds <= 0) {
    logger::Warn("request_timeout_ms is not a positive number: {} ms used", kDefaultRequestTimeout.count());
    return kDefaultRequestTimeout;
  }
  return std::chrono::milliseconds(std::min<long long>(milliseconds, kMaxRequestTimeout.count()));
}

// Reads and erases callbacks_ without locking, so the caller must hold mutex_. The entries are
// returned rather than answered here, which lets FailOutstanding deliver them through the workers.
ClientManager::Outstanding ClientManager::TakeOutstanding(Client& client) {
  Outstanding outstanding;
  // Without this return, a null connection would equal the null that lock() gives for an expired
  // link, and requests of older links would match.
  if (!client.connection) return outstanding;
  for (auto entry = callbacks_.begin(); entry != callbacks_.end();) {
    // The app id alone is not enough: after a reconnect the same app id can have requests on a
    // newer link, and those must keep waiting.
    const bool waits_here = entry->second.IsHostRequest() && entry->second.appid == client.appid &&
                            entry->second.connection.lock() == client.connection;
    // Taken before the erase, which invalidates the iterator to the erased entry only.
    auto next = std::next(entry);
    if (waits_here) {
      outstanding.push_back(entry->second);
      EraseRequestLocked(entry);
    }
    entry = next;
  }
  return outstanding;
}

// The whole batch becomes one task, so its callbacks run one after another.
void ClientManager::FailOutstanding(const std::shared_ptr<Client>& client, Outstanding outstanding) {
  if (outstanding.empty()) return;
  logger::Info("{} requests of {} end: connection lost", outstanding.size(), client->appid);
  // Owed: each waiting callback hears once, also from a pool that is stopping.
  VelTorWorkers::DispatchOwed(
      client->workers,
      [outstanding = std::move(outstanding)] {
        for (const ClientCallback& request : outstanding) request.Answer(LostLinkAnswer().c_str());
      },
      "connection_lost");
}

// An id already in the table keeps its old entry, since emplace does not overwrite. No deadline is
// added, unlike in StoreHostRequest.
void ClientManager::StoreCallback(int callback_id, const ClientCallback& entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  callbacks_.emplace(callback_id, entry);
}

// Returns a copy, usable after the lock is gone; an unknown id gives a default-constructed entry.
ClientCallback ClientManager::GetCallback(int callback_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = callbacks_.find(callback_id);
  return found == callbacks_.end() ? ClientCallback{} : found->second;
}

void ClientManager::EraseCallback(int callback_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = callbacks_.find(callback_id);
  if (found != callbacks_.end()) EraseRequestLocked(found);
}

// Needs mutex_ held and a valid iterator. The deadline goes first because it is read from the
// entry that the erase destroys.
void ClientManager::EraseRequestLocked(std::unordered_map<int, ClientCallback>::iterator entry) {
  if (entry->second.IsHostRequest()) deadlines_.Remove(entry->first, entry->second.deadline);
  callbacks_.erase(entry);
}

// Success and failure share one route, so the table ends a request the same way for both. The id
// key differs by route: "callbackid" for results, "callback_id" for the two hooks. Returns null
// for a type that is no answer, which callers must check before dereferencing.
const ClientManager::AnswerRoute* ClientManager::AnswerRouteOf(const std::string& type) {
  static const AnswerRoute kResult{kHostRequest, "callbackid", nullptr, "answer {} from {} dropped: no request waits"};
  static const AnswerRoute kBack{kBackRequest, "callback_id", "client call OnkIpcBackButtonClick {} {}",
                                 "back button handler not found {} ({})"};
  static const AnswerRoute kCustomInfo{kCustomInfoRequest, "callback_id", "client call OnIpcMessageCustomInfo {} {}",
                                       "window position handler not found {} ({})"};
  if (type == kIpcMessageSuccessCallbackApi || type == kIpcMessageFailureCallbackApi ||
      type == kIpcMessageSuccessCallbackWebApi || type == kIpcMessageFailureCallbackWebApi) {
    return &kResult;
  }
  if (type == kIpcMessageBackButtonClick) return &kBack;
  if (type == kIpcMessageCustomInfo) return &kCustomInfo;
  return nullptr;
}

// Finding the client, reading its connection and storing the entry happen under one lock, so a
// link's end cannot slip in between and miss the request. GetClient and NextSequence run with
// mutex_ held and must not lock it themselves. The two output arguments are set only when true is
// returned.
bool ClientManager::StoreHostRequest(const std::string& target, ClientCallback entry, int& callback_id,
                                     ConnectionPtr& connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<Client> client = GetClient(target);
  if (!client) return false;
  callback_id = NextSequence();
  connection = client->connection;
  entry.appid = target;
  entry.connection = connection;
  entry.workers = client->workers;
  const auto timeout = client->request_timeout.count() > 0 ? client->request_timeout : kDefaultRequestTimeout;
  // The clock starts before the write, so sending uses up part of the time: with a 10 s timeout, a
  // write of 2 s leaves 8 s for the answer.
  entry.deadline = RequestDeadlines::Clock::now() + timeout;
  deadlines_.Add(callback_id, entry.deadline);
  callbacks_.emplace(callback_id, std::move(entry));
  return true;
}

// Send runs without mutex_, so a slow peer does not block the table. True means that the callback
// brings the outcome, even if the write failed; false means that it will never be called for this
// request.
bool ClientManager::SendHostRequestFrame(int callback_id, const ConnectionPtr& connection, const std::string& type,
                                         const nlohmann::json& data) {
  if (Send(connection, type, data)) return true;
  logger::Error("SendMessage failed");
  std::lock_guard<std::mutex> lock(mutex_);
  // Exactly one failure reaches the host: this result, or (when the runtime's end or the
  // deadline took the request first) the callback with its failure.
  auto found = callbacks_.find(callback_id);
  if (found == callbacks_.end()) return true;
  EraseRequestLocked(found);
  return false;
}

int ClientManager::InvokeApi(int type, const std::string& appid, const std::string& api, const std::string& params,
                             VelTorResultCallback callback, void* user_data) {
  if (IsUnloaded()) return VELTOR_ERROR_UNLOADED;
  const char* message = type == kVelTorWebViewApi   ? kIpcMessageInvokeWebApi
                        : type == kVelTorAppletApi ? kIpcMessageInvokeApi
                                                   : nullptr;
  if (message == nullptr) {
    // Nothing could ever answer a request of a kind the library does not know.
    logger::Error("InvokeApi: unknown api type {}", type);
    return VELTOR_ERROR_INVALID_PARAM;
  }
  nlohmann::json data = nlohmann::json::object();
  data["api_name"] = api;
  // Stored as a JSON string, not parsed, so params holding {"a":1} travels as quoted text inside
  // the frame.
  data["params"] = params;
  return SendHostRequest(appid, message, std::move(data), "callbackid", callback, user_data);
}

// A missing client and a failed write both come back as VELTOR_ERROR_APPID_NO_EXISTS; callers that
// must tell them apart use SendRequest.
int ClientManager::SendHostRequest(const std::string& target, const std::string& type, nlohmann::json data,
                                   const char* id_key, VelTorResultCallback callback, void* user_data) {
  ClientCallback entry;
  entry.kind = kHostRequest;
  entry.callback = callback;
  entry.user_data = user_data;
  return SendRequest(target, std::move(entry), type, std::move(data), id_key) == Delivery::kWritten
             ? VELTOR_OK
             : VELTOR_ERROR_APPID_NO_EXISTS;
}

ClientManager::Delivery ClientManager::SendRequest(const std::string& target, ClientCallback entry,
                                                   const std::string& type, nlohmann::json data, const char* id_key) {
  int callback_id = 0;
  ConnectionPtr connection;
  if (!StoreHostRequest(target, std::move(entry), callback_id, connection)) return Delivery::kNoClient;
  // The id exists only once the request is stored. data must be an object or null here, since
  // indexing any other JSON type by key throws.
  data[id_key] = callback_id;
  return SendHostRequestFrame(callback_id, connection, type, data) ? Delivery::kWritten : Delivery::kFailed;
}

std::optional<ClientCallback> ClientManager::TakeAnswered(const AnswerRoute& route, const std::string& appid,
                                                          const nlohmann::json& data, std::string& text) {
  // A missing or non-numeric id reads as 0, which the check below refuses.
  const int callback_id = static_cast<int>(JsonInt(data, route.id_key));
  if (route.arrived != nullptr) {
    logger::Info(fmt::runtime(route.arrived), appid, DumpCompact(data));
  } else {
    logger::Debug("answer {} from {}", callback_id, appid);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = callbacks_.find(callback_id);
    // Only the runtime a request went to may answer (or end) it, and only with its kind of
    // answer.
    if (callback_id != 0 && found != callbacks_.end() && found->second.kind == route.kind &&
        found->second.appid == appid) {
      ClientCallback entry = std::move(found->second);
      // EraseRequestLocked still reads the deadline of the moved-from entry, so that field must
      // survive a move unchanged.
      EraseRequestLocked(found);
      const auto answer = data.is_object() ? data.find("data") : data.end();
      // A result passes on only its "data" member, or JSON null when there is none; a hook's
      // answer passes on the whole object without its id.
      text = route.kind == kHostRequest ? DumpCompact(answer != data.end() ? *answer : nlohmann::json())
                                        : DumpCompact(WithoutCallbackId(data));
      return entry;
    }
  }
  // A late answer (its deadline or its link's end answered the request) goes nowhere.
  logger::Warn(fmt::runtime(route.no_request), callback_id, appid);
  return std::nullopt;
}

// Runs the callback on the calling thread, after TakeAnswered has released mutex_, so the callback
// can itself send a request.
void ClientManager::AnswerNow(const AnswerRoute& route, const std::string& appid, const nlohmann::json& data) {
  if (appid.empty()) {
    logger::Info("answer without appid ignored");
    return;
  }
  std::string text;
  if (std::optional<ClientCallback> request = TakeAnswered(route, appid, data, text)) request->Answer(text.c_str());
}

void ClientManager::OnIpcMessageCallApi(const std::string& appid, const nlohmann::json& data) {
  AnswerNow(*AnswerRouteOf(kIpcMessageSuccessCallbackApi), appid, data);
}

void ClientManager::ExpireRequests(const std::vector<int>& ids) {
  // A host that has begun to exit hears nothing more, as from the links' ends.
  if (IsUnloaded()) return;
  std::vector<ClientCallback> expired;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int id : ids) {
      auto found = callbacks_.find(id);
      // The id may have been answered since its deadline was collected; skipping it keeps the host
      // from hearing twice.
      if (found == callbacks_.end() || !found->second.IsHostRequest()) continue;
      expired.push_back(std::move(found->second));
      callbacks_.erase(found);
    }
  }
  for (ClientCallback& request : expired) {
    logger::Warn("request of kind {} to {} got no answer in time", static_cast<int>(request.kind), request.appid);
    // Copied out first, because the request is moved into the task within the same call and
    // argument order is unspecified.
    std::shared_ptr<VelTorWorkers> workers = request.workers;
    VelTorWorkers::DispatchOwed(
        workers, [request = std::move(request)] { request.Answer(TimeoutAnswer().c_str()); }, "request_timeout");
  }
}

}  // namespace com::quandrel::veltor::platform
