#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <cstdint>
#include <nlohmann/json.hpp>

namespace com::quandrel::veltor::service {

// The parts of the "onUDPEvent" and "onTCPEvent" events that the sockets and the socket
// service share.
class SocketPayloads {
 public:
  // {"message": Base64 of the bytes, "remoteInfo": {address, family, port, size},
  //  "localInfo": {address, family, port}}
  static nlohmann::json Message(const QByteArray& bytes, const QHostAddress& remote, quint16 remote_port,
                                const QHostAddress& local, quint16 local_port);
  // {"socketId", "type": "onError", "payload": {"errMsg", "errCode"}}
  static nlohmann::json Error(const QString& socket_id, const QString& err_msg, int32_t err_code);
  // "IPv4" for an IPv4 address, else "IPv6".
  static const char* Family(const QHostAddress& address);
};

}  // namespace com::quandrel::veltor::service
