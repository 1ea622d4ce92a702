#pragma once

#include <QAbstractSocket>
#include <QObject>
#include <QString>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "domain/api_result.h"

class QTcpSocket;
class QTimer;

namespace com::quandrel::veltor::util {

// Codes of the "onError" events of a TCP socket.
enum TcpSocketErrCode : int32_t {
  kTcpPlatformError = -2,  // the platform socket failed, or the connect time-out expired
  kTcpRefused = -1,        // already connected; the service's refusals
  kTcpInvalidPort = 2,     // "connectTCPSocket" with a port the rules refuse
};

// One TCP client socket of the applet's socket API ("connectTCPSocket", "sendTCPMessage",
// "closeTCPSocket"): it connects only to ports that pass its rules and only within a
// time-out, writes Base64-coded messages and reports the connection, received data, the
// close and errors to the service view as "onTCPEvent". Main thread only.
class VelTorTcpSocket : public QObject {
  Q_OBJECT

 public:
  using Json = nlohmann::json;

  // create_time: milliseconds since the epoch (the service's clock), read by its creation limit.
  VelTorTcpSocket(QString socket_id, int64_t create_time);
  ~VelTorTcpSocket() override;

  void ConnectSignals();
  util::ApiResult Connect(const Json& params);
  util::ApiResult SendMessage(const Json& params);
  util::ApiResult Close(const Json& params);

  // Whether "connectTCPSocket" may go to the port.
  bool PortAllowed(int64_t port) const;
  int64_t create_time() const { return create_time_; }
  const QString& socket_id() const { return socket_id_; }

 public slots:
  void OnMessage();
  void OnError(QAbstractSocket::SocketError error);
  void OnDisconnected();
  void OnConnected();
  void SendErrorEvent(const QString& err_msg, com::quandrel::veltor::util::TcpSocketErrCode err_code);

 private:
  void OnStateChanged(QAbstractSocket::SocketState state);
  void OnConnectTimeout();
  void Publish(const Json& event);

  std::vector<int32_t> denied_ports_;
  QTcpSocket* socket_;
  QTimer* connect_timer_;
  QString socket_id_;
  int64_t create_time_;
};

}  // namespace com::quandrel::veltor::util
