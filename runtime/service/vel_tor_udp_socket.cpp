/*
 * Sends and receives datagrams for a script through one socket that is bound on demand.
 * ConnectSignals has to come first, since incoming data, errors and closes are published from its
 * handlers. Bind takes a port by request, and SendMessage binds by itself when the socket is
 * unbound; both keep the port in port_, so a send after a close tries the same port again.
 * last_state_ and error_reported_ carry what the signal handlers saw, so that a close or a failed
 * bind is told once.
 */
#include "service/vel_tor_udp_socket.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include "domain/json_util.h"
#include "domain/log_category.h"
#include "service/nul_text.h"
#include "service/publish_service_event.h"
#include "service/socket_payloads.h"

namespace com::quandrel::veltor::util {

VelTorUdpSocket::VelTorUdpSocket(QString socket_id) : socket_(new QUdpSocket(this)), socket_id_(std::move(socket_id)) {}

VelTorUdpSocket::~VelTorUdpSocket() = default;

// The direct connections let OnError run inside bind, before it returns; Bind relies on this when
// it reads error_reported_.
void VelTorUdpSocket::ConnectSignals() {
  connect(socket_, &QUdpSocket::errorOccurred, this, &VelTorUdpSocket::OnError, Qt::DirectConnection);
  connect(socket_, &QUdpSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) { OnStateChanged(state); },
          Qt::DirectConnection);
  connect(socket_, &QUdpSocket::readyRead, this, &VelTorUdpSocket::OnMessage, Qt::DirectConnection);
  connect(socket_, &QUdpSocket::disconnected, this, &VelTorUdpSocket::OnDisconnected, Qt::DirectConnection);
}

// Port 0 lets the system pick a free port, which localPort then tells.
bool VelTorUdpSocket::BindTo(quint16 port) {
  return socket_->bind(QHostAddress(QStringLiteral("0.0.0.0")), port, QAbstractSocket::DefaultForPlatform);
}

ApiResult VelTorUdpSocket::Bind(const Json& params) {
  const auto port = static_cast<quint16>(JsonUtil::GetInt(params, "port", 0));
  // A socket that is already bound keeps its port. Bound to 5000, a call for 6000 changes nothing
  // and answers 5000.
  if (socket_->state() != QAbstractSocket::UnconnectedState) {
    return ApiResult::Success(Json{{"port", socket_->localPort()}});
  }
  // Cleared before the attempt, so that the flag tells of this bind and not of an earlier error.
  error_reported_ = false;
  if (!BindTo(port)) {
    VT_LOG(Error).noquote() << "sid:" << socket_id_ << " bind err";
    // The platform socket usually reports the failure itself; the script hears of it once.
    if (!error_reported_) SendErrorEvent(socket_->errorString(), kUdpPlatformError);
    return ApiResult::Success(nullptr);
  }
  port_ = socket_->localPort();
  VT_LOG(Debug).noquote() << "Bound to address:" << socket_->localAddress().toString()
                          << "Address family:" << static_cast<int>(socket_->localAddress().protocol())
                          << "bind port:" << port_;
  return ApiResult::Success(Json{{"port", port_}});
}

// Works out in count how many bytes to send from offset. A length of 0 or less with offset 0 means
// the whole message. With 5 bytes, offset 2 and length 3 pass (2 + 3 = 5), offset 3 and length 3
// are refused (6 > 5), and so is offset 2 with length 0. An empty message is refused, because
// offset 0 is not below size 0.
bool VelTorUdpSocket::InBounds(int32_t offset, int32_t length, int size, int* count) {
  const char* refusal = nullptr;
  if (offset != 0 && length <= 0) {
    refusal = "length is outside of buffer bounds";
  } else if (offset < 0 || offset >= size) {
    refusal = "offset is outside of buffer bounds";
  } else {
    *count = length > 0 ? length : size;
    // The sum is unsigned because two positive ints can exceed the signed range: 2 + 2147483647
    // would overflow there, but is compared correctly here.
    if (static_cast<uint32_t>(offset) + static_cast<uint32_t>(*count) > static_cast<uint32_t>(size)) {
      refusal = "length is outside of buffer bounds";
    }
  }
  if (refusal == nullptr) return true;
  VT_LOG(Error).noquote() << refusal;
  SendErrorEvent(QString::fromLatin1(refusal), kUdpRefused);
  return false;
}

// Refusals come as error events, and the result is Success on each path. The address is checked
// before the port, so a call that lacks both reports the address.
ApiResult VelTorUdpSocket::SendMessage(const Json& params) {
  if (!params.is_object() || !params.contains("address")) {
    VT_LOG(Error).noquote() << "invalid address, params not has address";
    SendErrorEvent(QStringLiteral("invalid address"), kUdpNoAddress);
    return ApiResult::Success(nullptr);
  }
  if (!params.contains("port")) {
    VT_LOG(Error).noquote() << "invalid port, params not has port";
    SendErrorEvent(QStringLiteral("invalid port"), kUdpNoPort);
    return ApiResult::Success(nullptr);
  }
  // port_ is 0 before the first bind, so the system picks the port; later it holds the last one
  // used. The bind comes before the bounds check, so a refused message can still leave the socket
  // bound.
  if (socket_->state() == QAbstractSocket::UnconnectedState) {
    if (BindTo(static_cast<quint16>(port_))) {
      port_ = socket_->localPort();
    } else {
      VT_LOG(Error).noquote() << "SendMessage bind err";
    }
  }
  const QString address = JsonUtil::GetQString(params, "address");
  const auto port = static_cast<quint16>(JsonUtil::GetInt(params, "port", 0));
  const QByteArray message = QByteArray::fromBase64(QByteArray::fromStdString(JsonUtil::GetStdString(params, "message")));
  VT_LOG(Debug).noquote() << "SendUDPMessage message:" << service::NulText::Utf8UpToNul(message);
  int count = 0;
  if (!InBounds(JsonUtil::GetInt(params, "offset", 0), JsonUtil::GetInt(params, "length", 0), message.size(), &count)) {
    return ApiResult::Success(nullptr);
  }
  const int offset = JsonUtil::GetInt(params, "offset", 0);
  // One call makes one datagram out of the checked range. The address has to be numeric, because
  // QHostAddress looks up no host names. A failed send is only logged here; the socket's error
  // signal tells the script through OnError.
  const qint64 written = socket_->writeDatagram(message.mid(offset, count), QHostAddress(address), port);
  if (written < 0) {
    VT_LOG(Error).noquote() << "failed to send datagram:" << socket_->errorString();
  } else {
    VT_LOG(Debug).noquote() << "datagram sent successfully, bytes written:" << written;
  }
  return ApiResult::Success(nullptr);
}

// An unbound socket has nothing to close, so the call then raises no "onClose". port_ is kept for
// a later send.
ApiResult VelTorUdpSocket::Close(const Json& params) {
  socket_->disconnectFromHost();
  VT_LOG(Info).noquote() << "sid:" << QString::fromStdString(JsonUtil::GetStdString(params, "socketId")) << " close";
  return ApiResult::Success(nullptr);
}

void VelTorUdpSocket::OnStateChanged(QAbstractSocket::SocketState state) {
  VT_LOG(Debug).noquote() << "udp sid_: [" << socket_id_ << "] state: " << static_cast<int>(state);
  // A socket that was only bound reports no disconnection of its own when it closes.
  const QAbstractSocket::SocketState previous = last_state_;
  // Only the direct step from Bound to Unconnected is handled here. A close that passes through
  // another state, such as Closing, has a different previous state and is left to the disconnected
  // signal, so the script does not get "onClose" twice.
  last_state_ = state;
  if (state == QAbstractSocket::UnconnectedState && previous == QAbstractSocket::BoundState) OnDisconnected();
}

void VelTorUdpSocket::OnMessage() {
  // The queue is emptied in one go, since readyRead may not fire again while datagrams are left
  // unread.
  while (socket_->hasPendingDatagrams()) {
    const QNetworkDatagram datagram = socket_->receiveDatagram(socket_->pendingDatagramSize());
    const QByteArray data = datagram.data();
    // An empty datagram is already off the queue at this point, so skipping it raises no event and
    // the loop moves on.
    if (data.isEmpty()) continue;
    // The sender is read from the datagram, not from the socket as for TCP: a bound socket can
    // hear from a different sender each time.
    const Json event{{"socketId", socket_id_.toStdString()},
                     {"type", "onMessage"},
                     {"payload", service::SocketPayloads::Message(data, datagram.senderAddress(),
                                                                  static_cast<quint16>(datagram.senderPort()),
                                                                  socket_->localAddress(), socket_->localPort())}};
    VT_LOG(Debug).noquote() << "onMessage resp:" << JsonUtil::Dump(event);
    Publish(event);
  }
}

void VelTorUdpSocket::OnDisconnected() {
  VT_LOG(Info).noquote() << "sid_:" << socket_id_ << " OnDisconnected";
  Publish(Json{{"socketId", socket_id_.toStdString()}, {"type", "onClose"}});
}

void VelTorUdpSocket::OnError(QAbstractSocket::SocketError) {
  error_reported_ = true;
  VT_LOG(Error).noquote() << "sid_:" << socket_id_ << ", onerror" << socket_->errorString();
  SendErrorEvent(socket_->errorString(), kUdpPlatformError);
}

void VelTorUdpSocket::SendErrorEvent(const QString& err_msg, UdpSocketErrCode err_code) {
  Publish(service::SocketPayloads::Error(socket_id_, err_msg, err_code));
}

void VelTorUdpSocket::Publish(const Json& event) { service::PublishServiceEvent(QStringLiteral("onUDPEvent"), event); }

}  // namespace com::quandrel::veltor::util
