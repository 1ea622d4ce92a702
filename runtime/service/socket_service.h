#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "domain/api_result.h"
#include "service/vel_tor_tcp_socket.h"
#include "service/vel_tor_udp_socket.h"

namespace com::quandrel::veltor::service {

// The applet's raw sockets: UDP and TCP socket objects under the script's socket ids (one
// table each), a limit on how fast TCP sockets are created, and the closing of every
// socket when the applet window closes. Refusals reach the script as "onUDPEvent" or
// "onTCPEvent" errors (code -1) while the call itself succeeds. Main thread only.
class SocketService : public QObject {
  Q_OBJECT

 public:
  using Json = nlohmann::json;
  using Clock = std::function<int64_t()>;  // milliseconds since the epoch

  static constexpr int kTcpCreateLimit = 20;
  static constexpr int64_t kTcpCreateWindowMs = 300000;

  static SocketService& GetInstance();

  util::ApiResult CreateUDPSocket(const Json& params);
  util::ApiResult BindUDPSocket(const Json& params);
  util::ApiResult SendUDPMessage(const Json& params);
  util::ApiResult CloseUDPSocket(const Json& params);
  util::ApiResult CreateTCPSocket(const Json& params);
  util::ApiResult ConnectTCPSocket(const Json& params);
  util::ApiResult SendTCPMessage(const Json& params);
  util::ApiResult CloseTCPSocket(const Json& params);

  static void SendUDPErrorEvent(const QString& socket_id, const QString& err_msg, int32_t err_code);
  static void SendTCPErrorEvent(const QString& socket_id, const QString& err_msg, int32_t err_code);

  // Closes every socket and empties both tables (the applet window is closing).
  void DestroySockets();

  // The clock of the TCP creation limit; tests move it.
  void SetClock(Clock clock) { clock_ = std::move(clock); }

 private:
  using UdpHandle = std::shared_ptr<util::VelTorUdpSocket>;
  using TcpHandle = std::shared_ptr<util::VelTorTcpSocket>;

  SocketService();
  UdpHandle FindUdp(const QString& socket_id);
  TcpHandle FindTcp(const QString& socket_id);
  // The UDP socket of the params' id, or null after the "socket_id not found" event.
  UdpHandle UdpOrReport(const Json& params);
  TcpHandle TcpOrReport(const Json& params, const char* operation);

  QMutex mutex_;
  QHash<QString, UdpHandle> udp_sockets_;
  QHash<QString, TcpHandle> tcp_sockets_;
  Clock clock_;
};

}  // namespace com::quandrel::veltor::service
