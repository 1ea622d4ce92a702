#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "veltor_api.h"

namespace veltor_test {

// What host callbacks saw, in arrival order. Tests wait on it instead of sleeping.
class EventLog {
 public:
  using Match = std::function<bool(const nlohmann::json&)>;

  void Add(nlohmann::json event);

  // The first event that matches; null when none arrives within the limit (a hang guard,
  // not a timing expectation).
  nlohmann::json WaitFor(const Match& match, std::chrono::seconds limit = std::chrono::seconds(60));

  // Waits until at least `count` events match; false when they do not arrive in time.
  bool WaitForCount(const Match& match, std::size_t count, std::chrono::seconds limit = std::chrono::seconds(60));

  std::size_t Count(const Match& match);
  std::vector<nlohmann::json> Snapshot();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<nlohmann::json> events_;
};

// Matchers for the events the host callbacks record.
EventLog::Match Kind(const std::string& kind);
EventLog::Match Lifecycle(int event, const std::string& appid);
// A report from a fake runtime whose "kind" is `kind` and, for received messages, whose
// message type is `type`.
EventLog::Match Report(const std::string& kind, const std::string& type = "");

// C callbacks that record into the EventLog passed as user data.
void ReportApi(const char* api, const char* params, void* user_data, int callback_id);
void RecordApi(const char* api, const char* params, void* user_data, int callback_id);
void RecordApiV2(const char* api, const char* params, void* user_data, int callback_id, const char* appid);
void RecordProxy(const char* appid, const char* method, void* user_data, int callback_id, const char* params);
void RecordLifecycle(LifecycleType event, const char* appid, void* user_data);
void RecordSdkLifecycle(void* user_data);
void RecordClose(const char* appid, void* user_data, int result);
void RecordResult(const char* data, void* user_data);
int RecordBack(const char* appid, const char* data, void* user_data);
int RecordCustomInfo(const char* appid, const char* data, void* user_data);

// User data for result callbacks that tells several requests apart.
struct Tagged {
  EventLog* log;
  std::string tag;
};
void RecordTaggedResult(const char* data, void* user_data);

}  // namespace veltor_test
