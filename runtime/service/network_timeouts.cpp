/*
 * Turns the script's "timeout" and the app.json value into one millisecond count per connection
 * type.
 */
#include "service/network_timeouts.h"

#include "domain/json_util.h"

namespace com::quandrel::veltor::service {

namespace JsonUtil = util::JsonUtil;

// The clamp comes before the narrowing to int: 3000000000 becomes 2147483647, and -5 becomes 0.
int NetworkTimeouts::Cap(int64_t ms) { return ms <= 0 ? 0 : static_cast<int>(ms > kMaxMs ? kMaxMs : ms); }

int NetworkTimeouts::Http(const nlohmann::json& params, int32_t app_json_ms) {
  // Presence decides, not the value: a "timeout" of 0 switches the limit off even when app.json
  // sets 5000.
  if (params.is_object() && params.contains("timeout")) return Cap(JsonUtil::GetInt64(params, "timeout", 60000));
  return Cap(app_json_ms);
}

int NetworkTimeouts::WebSocket(const nlohmann::json& params, int32_t app_json_ms) {
  const int64_t given = JsonUtil::GetInt64(params, "timeout", 0);
  return given > 0 ? Cap(given) : Cap(app_json_ms);
}

int NetworkTimeouts::TcpConnect(const nlohmann::json& params, int32_t app_json_ms) {
  // A value of 5 gives 5000 ms; 3000000 s would be 3000000000 ms and is cut to the cap.
  const int64_t seconds = JsonUtil::GetInt64(params, "timeout", 0);
  // Past about 9.2e15 s the product would overflow; such a value is capped anyway.
  if (seconds > 0) return Cap(seconds > kMaxMs ? kMaxMs : seconds * 1000);
  return app_json_ms > 0 ? app_json_ms : kTcpDefaultMs;
}

}  // namespace com::quandrel::veltor::service
