/*
 * Plays the host under load: static C callbacks answer the runtimes' calls and count events, while
 * a request thread sends calls the other way. These threads and the slow-answer thread share the
 * state under mutex_, and changed_ wakes waiters to test their own condition again. "Started"
 * events fill live_, from which RequestLoop picks its targets; ends and refusals take them out.
 * Calls into the library are made with mutex_ released, since its callbacks take the same lock.
 */
#include "load_host.h"

#include <cstdint>
#include <functional>
#include <iterator>

#include <nlohmann/json.hpp>

namespace veltor_test {
namespace {

using nlohmann::json;

// OnResult needs this global: its user_data carries a request tag, not the host.
LoadHost* g_host = nullptr;

// The pointer is only a carrier for the number and is never dereferenced; OnResult casts it back,
// so tag 5 arrives as 5.
void* TagPointer(std::int64_t tag) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(tag)); }

}  // namespace

LoadHost::LoadHost(SdkLibrary& sdk) : sdk_(sdk) { g_host = this; }

LoadHost::~LoadHost() {
  // Comes before the locked block because StopRequests takes mutex_ itself.
  StopRequests();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_slow_ = true;
    // Lets go of "load_block" handlers still held in OnApi.
    block_open_ = true;
  }
  changed_.notify_all();
  if (slow_thread_.joinable()) slow_thread_.join();
  // Callbacks may still come from the library's threads; they find no host then.
}

LoadHost& LoadHost::Get() { return *g_host; }

void LoadHost::RegisterApis() {
  for (const char* name : {"load_echo", "load_slow", "load_fail", "load_done", "load_block"}) {
    sdk_.veltor_register_api_v2(kVelTorAppletApi, name, OnApi, this);
  }
  sdk_.veltor_register_proxy("load_proxy", OnProxy, this);
  // Call RegisterApis once per host: assigning over a thread that is still joinable ends the
  // process.
  slow_thread_ = std::thread([this] { SlowAnswers(); });
}

void LoadHost::Watch(const std::string& appid) {
  sdk_.veltor_register_lifecycle(appid.c_str(), kLifecycleAny, OnLifecycle, this);
}

// The echo is the call's whole parameter text, on failure too, so the caller can match the answer
// to its call.
void LoadHost::Answer(int callback_id, const std::string& echo, bool success) {
  VelTorParams answer = sdk_.veltor_create_params();
  sdk_.veltor_params_set(answer, "echo", echo.c_str());
  if (success) {
    sdk_.veltor_callback_success(callback_id, answer);
  } else {
    sdk_.veltor_callback_failure(callback_id, answer);
  }
  sdk_.veltor_destory_params(answer);
}

void LoadHost::OnLifecycle(LifecycleType event, const char* appid, void* user_data) {
  auto* host = static_cast<LoadHost*>(user_data);
  std::lock_guard<std::mutex> lock(host->mutex_);
  AppTally& app = host->tally_.apps[appid];
  if (event == kLifecycleStarted) {
    ++app.started;
    // Makes the applet a target for RequestLoop, which sleeps while live_ is empty.
    host->live_.insert(appid);
  } else if (event == kLifecycleClosed) {
    ++app.closed;
    host->live_.erase(appid);
  } else {
    ++app.other_events;
  }
  host->changed_.notify_all();
}

void LoadHost::OnClose(const char* appid, void* user_data, int result) {
  auto* host = static_cast<LoadHost*>(user_data);
  std::lock_guard<std::mutex> lock(host->mutex_);
  AppTally& app = host->tally_.apps[appid];
  // Counted apart from the "closed" event, so a test can tell which of the two ended the applet.
  ++app.close_calls;
  app.close_result = result;
  host->live_.erase(appid);
  host->changed_.notify_all();
}

void LoadHost::OnApi(const char* api, const char* params, void* user_data, int callback_id, const char* appid) {
  auto* host = static_cast<LoadHost*>(user_data);
  const std::string name = api;
  {
    std::unique_lock<std::mutex> lock(host->mutex_);
    // Keyed by the parameter text, so a call delivered twice shows as 2. "load_done" stays out,
    // which keeps the count to the calls a plan asks for.
    if (name != "load_done") ++host->tally_.invocations[params];
    if (name == "load_block") {
      host->block_entered_ = true;
      host->changed_.notify_all();
      // The wait releases mutex_, so other callbacks go on while this one is held. Once opened,
      // the block stays open and later calls pass straight through.
      host->changed_.wait(lock, [host] { return host->block_open_; });
    }
  }
  if (name == "load_slow") {
    std::lock_guard<std::mutex> lock(host->mutex_);
    // Stores a copy of the text, as the answer is given after this callback has returned.
    host->slow_.emplace_back(callback_id, params);
    host->changed_.notify_all();
    return;
  }
  host->Answer(callback_id, params, name != "load_fail");
  // The runtime is done: the host closes it, from the callback itself.
  if (name == "load_done") host->sdk_.veltor_close_applet_async(appid, OnClose, host);
}

void LoadHost::OnProxy(const char*, const char*, void* user_data, int callback_id, const char* params) {
  auto* host = static_cast<LoadHost*>(user_data);
  {
    std::lock_guard<std::mutex> lock(host->mutex_);
    ++host->tally_.invocations[params];
  }
  host->Answer(callback_id, params, true);
}

// Answers "load_slow" calls from a thread of the host's own, in the order they came.
void LoadHost::SlowAnswers() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_slow_ || !slow_.empty(); });
    // Reached with an empty queue only on stop, so calls queued before it are still answered: with
    // three waiting, it answers three and then returns.
    if (slow_.empty()) return;
    // Copied, not referenced: the entry is popped and OnApi may add others while the lock is
    // released.
    const auto [callback_id, params] = slow_.front();
    slow_.pop_front();
    lock.unlock();
    Answer(callback_id, params, true);
    lock.lock();
  }
}

void LoadHost::OnResult(const char* data, void* user_data) {
  LoadHost* host = g_host;
  const auto tag = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(user_data));
  // With exceptions off, bad JSON gives a value that is no object: the call is counted but is
  // neither lost nor right.
  const json answer = json::parse(data, nullptr, false);
  std::lock_guard<std::mutex> lock(host->mutex_);
  HostRequest& request = host->tally_.requests[tag];
  ++request.calls;
  // Only the first answer frees a place in flight; a repeated one raises calls alone.
  if (request.calls == 1 && host->waiting_ > 0) --host->waiting_;
  if (answer.is_object() && answer.value("errCode", 0) == VELTOR_ERROR_CONNECTION_LOST) {
    request.lost = true;
  } else if (answer.is_object()) {
    // An info answer must name the applet, an invoke answer must return the text sent, such as
    // {"tag":7} for tag 7.
    request.right = request.info ? answer.value("name", "") == request.appid
                                 : answer.value("echo", "") == request.params;
  }
  host->changed_.notify_all();
}

std::int64_t LoadHost::Request(const std::string& appid, bool info) {
  std::int64_t tag = 0;
  std::string params;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tag = ++next_tag_;
    params = json{{"tag", tag}}.dump();
    // The entry and waiting_ are set before the library is called, as the answer may come on
    // another thread before that call returns.
    HostRequest& request = tally_.requests[tag];
    request.appid = appid;
    request.params = params;
    request.info = info;
    ++waiting_;
  }
  const int result =
      info ? sdk_.veltor_applet_info(appid.c_str(), OnResult, TagPointer(tag))
           : sdk_.veltor_invoke_api(kVelTorAppletApi, appid.c_str(), "rt_echo", params.c_str(), OnResult, TagPointer(tag));
  if (result != VELTOR_OK) {
    std::lock_guard<std::mutex> lock(mutex_);
    tally_.requests[tag].refused = true;
    // No callback will give this place back, so it is done here.
    --waiting_;
    live_.erase(appid);  // not connected (any more): no more requests to it
    changed_.notify_all();
  }
  return tag;
}

void LoadHost::StartRequests(std::size_t in_flight, std::uint32_t seed) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_requests_ = false;
  }
  // An earlier request thread must have been joined by StopRequests before this assignment.
  request_thread_ = std::thread([this, in_flight, seed] { RequestLoop(in_flight, seed); });
}

// Ends the sending only: answers to requests already sent still arrive and are tallied. A repeated
// call finds no thread to join.
void LoadHost::StopRequests() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_requests_ = true;
  }
  changed_.notify_all();
  if (request_thread_.joinable()) request_thread_.join();
}

void LoadHost::RequestLoop(std::size_t in_flight, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stop_requests_ || (waiting_ < in_flight && !live_.empty()); });
    if (stop_requests_) return;
    auto pick = live_.begin();
    // A set has no index, so the iterator is stepped; the wait above ensures that live_.size() is
    // not zero here.
    std::advance(pick, static_cast<long>(random() % live_.size()));
    // Copied because a callback may erase the entry once the lock is released.
    const std::string appid = *pick;
    // About one request in eight asks for applet info.
    const bool info = random() % 8 == 0;
    lock.unlock();
    Request(appid, info);
    lock.lock();
  }
}

bool LoadHost::WaitUntil(const std::function<bool(const Tally&)>& done, std::chrono::seconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  // `done` runs with mutex_ held, so it must not call host methods that lock.
  return changed_.wait_for(lock, limit, [&] { return done(tally_); });
}

// Takes no lock, so it can be used inside a WaitUntil condition. An applet with both kinds of end
// counts once.
std::size_t LoadHost::Ended(const Tally& tally) const {
  std::size_t ended = 0;
  for (const auto& [appid, app] : tally.apps) ended += (app.closed > 0 || app.close_calls > 0) ? 1 : 0;
  return ended;
}

bool LoadHost::WaitBlockEntered(std::chrono::seconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return block_entered_; });
}

void LoadHost::OpenBlock() {
  std::lock_guard<std::mutex> lock(mutex_);
  block_open_ = true;
  changed_.notify_all();
}

LoadHost::Tally LoadHost::TakeTally() {
  std::lock_guard<std::mutex> lock(mutex_);
  Tally taken = std::move(tally_);
  tally_ = Tally{};
  // Later requests go only to runtimes that start from now on. next_tag_ runs on, so a late answer
  // cannot be credited to a new request.
  live_.clear();
  return taken;
}

}  // namespace veltor_test
