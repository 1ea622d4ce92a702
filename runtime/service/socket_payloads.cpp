/*
 * Builds the JSON objects for socket events from plain Qt values, keeping no state and sending
 * nothing itself; the caller publishes the result.
 */
#include "service/socket_payloads.h"

namespace com::quandrel::veltor::service {

const char* SocketPayloads::Family(const QHostAddress& address) {
  // An unset address has an unknown protocol and so comes out as "IPv6".
  return address.protocol() == QAbstractSocket::IPv4Protocol ? "IPv4" : "IPv6";
}

nlohmann::json SocketPayloads::Message(const QByteArray& bytes, const QHostAddress& remote, quint16 remote_port,
                                       const QHostAddress& local, quint16 local_port) {
  // Base64 lets arbitrary bytes travel in a JSON string. The size counts the raw bytes: 4 bytes
  // give 8 characters and size 4.
  return {{"message", bytes.toBase64().toStdString()},
          {"remoteInfo",
           {{"address", remote.toString().toStdString()},
            {"family", Family(remote)},
            {"port", remote_port},
            {"size", bytes.size()}}},
          {"localInfo",
           {{"address", local.toString().toStdString()}, {"family", Family(local)}, {"port", local_port}}}};
}

nlohmann::json SocketPayloads::Error(const QString& socket_id, const QString& err_msg, int32_t err_code) {
  return {{"socketId", socket_id.toStdString()},
          {"type", "onError"},
          {"payload", {{"errMsg", err_msg.toStdString()}, {"errCode", err_code}}}};
}

}  // namespace com::quandrel::veltor::service
