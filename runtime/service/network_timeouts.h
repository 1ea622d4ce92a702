#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

namespace com::quandrel::veltor::service {

// The time-out rules of the network services, in milliseconds, worked out in 64 bits and
// capped at the largest value a Qt timer takes. 0 means no time-out.
class NetworkTimeouts {
 public:
  static constexpr int64_t kMaxMs = 2147483647;
  static constexpr int kTcpDefaultMs = 2000;

  // HTTP tasks: a "timeout" member wins (read as an integer, 60000 when it is of another
  // type); without one, the app.json value. Zero or a negative value means none.
  static int Http(const nlohmann::json& params, int32_t app_json_ms);
  // WebSocket opening: "timeout" when above 0, else the app.json value when above 0, else none.
  static int WebSocket(const nlohmann::json& params, int32_t app_json_ms);
  // TCP connect: "timeout" in seconds when above 0, else the app.json value in ms when above
  // 0, else 2000. Never none.
  static int TcpConnect(const nlohmann::json& params, int32_t app_json_ms);

 private:
  static int Cap(int64_t ms);
};

}  // namespace com::quandrel::veltor::service
