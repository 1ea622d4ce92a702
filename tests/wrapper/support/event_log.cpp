/*
 * Collects what host callbacks receive as JSON objects in one list, so that a test thread can wait
 * for them. Each callback turns its arguments into an object with a "kind" and hands it to Add,
 * which appends under the mutex and wakes the waiters. The waits and counts scan the list from its
 * start with a matcher, so events recorded before the call count too. Matchers run with the mutex
 * held and must not call back into the same log.
 */
#include "event_log.h"

namespace veltor_test {

using nlohmann::json;

void EventLog::Add(json event) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
  }
  // Wakes every waiter, since each may look for a different event, and does so after unlocking so
  // that they can take the mutex at once.
  changed_.notify_all();
}

json EventLog::WaitFor(const Match& match, std::chrono::seconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  json found;
  // The predicate runs before the first sleep and again at the deadline; if it never holds,
  // `found` stays null.
  changed_.wait_for(lock, limit, [&] {
    for (const json& event : events_) {
      if (match(event)) {
        // Copied under the lock, because a later Add may reallocate the list.
        found = event;
        return true;
      }
    }
    return false;
  });
  return found;
}

// Recounts the whole list on each wake-up, so a count of 0 is met at once.
bool EventLog::WaitForCount(const Match& match, std::size_t count, std::chrono::seconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    std::size_t seen = 0;
    for (const json& event : events_) seen += match(event) ? 1 : 0;
    return seen >= count;
  });
}

std::size_t EventLog::Count(const Match& match) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t count = 0;
  for (const json& event : events_) count += match(event) ? 1 : 0;
  return count;
}

std::vector<json> EventLog::Snapshot() {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

EventLog::Match Kind(const std::string& kind) {
  // Captures by value, as the matcher may outlive the argument.
  return [kind](const json& event) { return event.value("kind", "") == kind; };
}

EventLog::Match Lifecycle(int event, const std::string& appid) {
  return [event, appid](const json& recorded) {
    return recorded.value("kind", "") == "lifecycle" && recorded.value("event", -1) == event &&
           recorded.value("appid", "") == appid;
  };
}

EventLog::Match Report(const std::string& kind, const std::string& type) {
  return [kind, type](const json& event) {
    // Must come first: only report events have the "report" member that the next line reads from a
    // const object.
    if (event.value("kind", "") != "report") return false;
    const json& report = event["report"];
    if (report.value("kind", "") != kind) return false;
    // An empty type accepts the report before its message is touched, so reports without a message
    // can match.
    return type.empty() || report["message"].value("type", "") == type;
  };
}

static EventLog* LogOf(void* user_data) { return static_cast<EventLog*>(user_data); }

static json ParsedOrText(const char* text) {
  // The last argument turns parse errors into a discarded value instead of an exception, which
  // would otherwise leave through a C callback.
  json parsed = json::parse(text != nullptr ? text : "", nullptr, false);
  return parsed.is_discarded() ? json(text != nullptr ? text : "") : parsed;
}

void ReportApi(const char*, const char* params, void* user_data, int callback_id) {
  LogOf(user_data)->Add(json{{"kind", "report"}, {"report", ParsedOrText(params)}, {"callback_id", callback_id}});
}

void RecordApi(const char* api, const char* params, void* user_data, int callback_id) {
  LogOf(user_data)->Add(json{{"kind", "api"}, {"api", api}, {"params", params}, {"callback_id", callback_id}});
}

void RecordApiV2(const char* api, const char* params, void* user_data, int callback_id, const char* appid) {
  LogOf(user_data)->Add(
      json{{"kind", "api"}, {"api", api}, {"params", params}, {"callback_id", callback_id}, {"appid", appid}});
}

void RecordProxy(const char* appid, const char* method, void* user_data, int callback_id, const char* params) {
  LogOf(user_data)->Add(json{{"kind", "proxy"}, {"appid", appid}, {"method", method},
                             {"callback_id", callback_id}, {"params", ParsedOrText(params)}});
}

void RecordLifecycle(LifecycleType event, const char* appid, void* user_data) {
  LogOf(user_data)->Add(json{{"kind", "lifecycle"}, {"event", event}, {"appid", appid}});
}

void RecordSdkLifecycle(void* user_data) { LogOf(user_data)->Add(json{{"kind", "sdk_lifecycle"}}); }

void RecordClose(const char* appid, void* user_data, int result) {
  LogOf(user_data)->Add(json{{"kind", "closed"}, {"appid", appid}, {"result", result}});
}

void RecordResult(const char* data, void* user_data) {
  // Keeps the parsed form for member access and the exact text for byte comparisons.
  LogOf(user_data)->Add(json{{"kind", "result"}, {"data", ParsedOrText(data)}, {"text", data}});
}

int RecordBack(const char* appid, const char* data, void* user_data) {
  LogOf(user_data)->Add(json{{"kind", "back"}, {"appid", appid}, {"text", data}});
  return 0;
}

int RecordCustomInfo(const char* appid, const char* data, void* user_data) {
  LogOf(user_data)->Add(json{{"kind", "custom_info"}, {"appid", appid}, {"text", data}});
  return 0;
}

void RecordTaggedResult(const char* data, void* user_data) {
  // The user data here is a Tagged, not an EventLog; it and its log must live until the callback
  // has run.
  auto* tagged = static_cast<Tagged*>(user_data);
  tagged->log->Add(json{{"kind", "result"}, {"tag", tagged->tag}, {"text", data}, {"data", ParsedOrText(data)}});
}

}  // namespace veltor_test
