#pragma once

#include <QAbstractSocket>
#include <QObject>
#include <QString>

#include <cstdint>
#include <nlohmann/json.hpp>

#include "domain/api_result.h"

class QUdpSocket;

namespace com::quandrel::veltor::util {

// Codes of the "onError" events of a UDP socket.
enum UdpSocketErrCode : int32_t {
  kUdpPlatformError = -2,  // the platform socket failed (text: the platform's)
  kUdpRefused = -1,        // offset or length outside the message; the service's refusals
  kUdpNoAddress = 1,       // "sendUDPMessage" without "address"
  kUdpNoPort = 2,          // "sendUDPMessage" without "port"
};

// One UDP socket of the applet's socket API ("bindUDPPort", "sendUDPMessage",
// "closeUDPSocket"), bound on all IPv4 interfaces. Received datagrams, closes and errors go
// to the service view as "onUDPEvent". Main thread only.
class VelTorUdpSocket : public QObject {
  Q_OBJECT

 public:
  using Json = nlohmann::json;

  explicit VelTorUdpSocket(QString socket_id);
  ~VelTorUdpSocket() override;

  void ConnectSignals();
  util::ApiResult Bind(const Json& params);
  util::ApiResult SendMessage(const Json& params);
  util::ApiResult Close(const Json& params);

  const QString& socket_id() const { return socket_id_; }

 public slots:
  void OnError(QAbstractSocket::SocketError error);
  void OnMessage();
  void OnDisconnected();
  void SendErrorEvent(const QString& err_msg, com::quandrel::veltor::util::UdpSocketErrCode err_code);

 private:
  void OnStateChanged(QAbstractSocket::SocketState state);
  bool BindTo(quint16 port);
  // The send's bounds checks; false (after the onError event) when one refuses.
  bool InBounds(int32_t offset, int32_t length, int size, int* count);
  void Publish(const Json& event);

  QUdpSocket* socket_;
  QString socket_id_;
  int32_t port_ = 0;
  QAbstractSocket::SocketState last_state_ = QAbstractSocket::UnconnectedState;
  bool error_reported_ = false;
};

}  // namespace com::quandrel::veltor::util
