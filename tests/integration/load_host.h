#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sdk_library.h"

namespace veltor_test {

// The host's side of a load test: the host APIs and the proxy method the load runtimes call,
// the lifecycle and close callbacks, and a stream of the host's own requests to whichever
// runtimes are up, with a tally of every callback the library made. One per process (the C
// callbacks find it through a global).
class LoadHost {
 public:
  struct AppTally {
    int started = 0;
    int closed = 0;
    int close_calls = 0;
    int close_result = 1;  // the last close callback's result
    int other_events = 0;
  };
  struct HostRequest {
    std::string appid;
    std::string params;
    bool info = false;      // applet_info rather than invoke_api
    bool refused = false;   // the export returned a failure: no callback may come
    int calls = 0;
    bool lost = false;      // answered with the lost-link failure
    bool right = false;     // answered with what the runtime must answer
  };
  // Everything the callbacks saw; moved out at the end so that none of it is counted as
  // the host's memory afterwards.
  struct Tally {
    std::map<std::string, AppTally> apps;
    std::map<std::string, int> invocations;  // call nonce -> handler calls
    std::map<std::int64_t, HostRequest> requests;
  };

  explicit LoadHost(SdkLibrary& sdk);
  ~LoadHost();
  LoadHost(const LoadHost&) = delete;
  LoadHost& operator=(const LoadHost&) = delete;

  static LoadHost& Get();

  // Registers the host APIs ("load_echo", "load_slow", "load_fail", "load_done",
  // "load_block") and the proxy method "load_proxy", and starts the slow-answer thread.
  void RegisterApis();
  // Registers the lifecycle handler (every event) of `appid`.
  void Watch(const std::string& appid);

  // The host's own requests, at most `in_flight` waiting at a time, to runtimes that are up.
  void StartRequests(std::size_t in_flight, std::uint32_t seed);
  void StopRequests();
  // Sends one request now (invoke_api, or applet_info when `info`); its tag.
  std::int64_t Request(const std::string& appid, bool info);

  // Waits until `done` holds for the tally; false at the limit (a hang guard).
  bool WaitUntil(const std::function<bool(const Tally&)>& done, std::chrono::seconds limit);
  // Applets whose runtime has ended for the host: closed, or its close callback ran.
  std::size_t Ended(const Tally& tally) const;

  // Holds every "load_block" call until OpenBlock; BlockEntered tells when one is held.
  bool WaitBlockEntered(std::chrono::seconds limit);
  void OpenBlock();

  Tally TakeTally();
  SdkLibrary& sdk() { return sdk_; }

  // C callbacks.
  static void OnLifecycle(LifecycleType event, const char* appid, void* user_data);
  static void OnClose(const char* appid, void* user_data, int result);
  static void OnApi(const char* api, const char* params, void* user_data, int callback_id, const char* appid);
  static void OnProxy(const char* appid, const char* method, void* user_data, int callback_id, const char* params);
  static void OnResult(const char* data, void* user_data);

 private:
  void Answer(int callback_id, const std::string& echo, bool success);
  void SlowAnswers();
  void RequestLoop(std::size_t in_flight, std::uint32_t seed);

  SdkLibrary& sdk_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Tally tally_;
  std::set<std::string> live_;
  std::int64_t next_tag_ = 0;
  std::size_t waiting_ = 0;  // host requests sent and not answered yet
  bool stop_requests_ = false;
  std::thread request_thread_;
  std::deque<std::pair<int, std::string>> slow_;
  bool stop_slow_ = false;
  std::thread slow_thread_;
  bool block_entered_ = false;
  bool block_open_ = false;
};

}  // namespace veltor_test
