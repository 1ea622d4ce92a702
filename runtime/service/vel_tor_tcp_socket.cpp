/*
 * Drives one outgoing connection from port check to close. ConnectSignals has to run before
 * Connect, or the socket's outcomes reach no handler and the time-out does nothing. Connect vets
 * the port and the state, starts the attempt and arms a one-shot timer, which OnStateChanged
 * disarms once the attempt is settled. The connections are direct, so a handler can run inside the
 * socket call that raised its signal. Connect tells of its refusals by event and still returns
 * Success, while SendMessage returns a failed write as its result.
 */
#include "service/vel_tor_tcp_socket.h"

#include <QMetaType>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "service/network_timeouts.h"
#include "service/nul_text.h"
#include "service/publish_service_event.h"
#include "service/socket_payloads.h"

namespace com::quandrel::veltor::util {

namespace {

// Ports of services that an applet must never reach through a raw socket.
const std::vector<int32_t>& DeniedPorts() {
  // PortAllowed tests the range first, so this list matters for ports that pass it: 3306 is in
  // range and is refused here.
  static const std::vector<int32_t> kPorts = {1099, 1433, 1521, 1719, 1720, 1723, 2049, 2375,  3128,  3306,  3389,
                                              3659, 4045, 5060, 5061, 5432, 5984, 6379, 6000,  6566,  7001,  7002,
                                              8443, 8888, 9200, 9300, 10051, 10080, 11211, 27017, 27018, 27019};
  return kPorts;
}

}  // namespace

// The socket and the timer are children of this object and are deleted with it. No signal is wired
// up yet; that is left to ConnectSignals.
VelTorTcpSocket::VelTorTcpSocket(QString socket_id, int64_t create_time)
    : denied_ports_(DeniedPorts()),
      socket_(new QTcpSocket(this)),
      connect_timer_(new QTimer(this)),
      socket_id_(std::move(socket_id)),
      create_time_(create_time) {
  // The static makes the registration run once per process; a queued signal can carry the state
  // type only when it is registered.
  static const int kStateType = qRegisterMetaType<QAbstractSocket::SocketState>();
  Q_UNUSED(kStateType);
  connect_timer_->setSingleShot(true);
}

// The base class drops the connections to this object before it deletes the children, so
// destroying a connected socket publishes no "onClose".
VelTorTcpSocket::~VelTorTcpSocket() = default;

void VelTorTcpSocket::ConnectSignals() {
  connect(socket_, &QTcpSocket::connected, this, &VelTorTcpSocket::OnConnected, Qt::DirectConnection);
  connect(socket_, &QTcpSocket::errorOccurred, this, &VelTorTcpSocket::OnError, Qt::DirectConnection);
  connect(socket_, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) { OnStateChanged(state); },
          Qt::DirectConnection);
  connect(socket_, &QTcpSocket::readyRead, this, &VelTorTcpSocket::OnMessage, Qt::DirectConnection);
  connect(socket_, &QTcpSocket::disconnected, this, &VelTorTcpSocket::OnDisconnected, Qt::DirectConnection);
  connect(connect_timer_, &QTimer::timeout, connect_timer_, [this] { OnConnectTimeout(); }, Qt::DirectConnection);
}

// Takes the wide type so that the range is tested before the narrowing cast. 1024 and 8050 fail
// the range, 5432 passes it but is in the list, and 9000 passes both. Connect reads a missing port
// as 0, which is refused.
bool VelTorTcpSocket::PortAllowed(int64_t port) const {
  if (port < 1025 || port > 65535 || (port >= 8000 && port <= 8100)) return false;
  return std::find(denied_ports_.begin(), denied_ports_.end(), static_cast<int32_t>(port)) == denied_ports_.end();
}

ApiResult VelTorTcpSocket::Connect(const Json& params) {
  const QString address = JsonUtil::GetQString(params, "address");
  const int32_t port = JsonUtil::GetInt(params, "port", 0);
  const int32_t timeout = JsonUtil::GetInt(params, "timeout", 0);
  VT_LOG(Debug).noquote() << "sid_:" << socket_id_ << ", address:" << address << ", port:" << port
                          << ",timeout:" << timeout << ",socket state:" << static_cast<int>(socket_->state());
  // The port is judged before the state, so a bad port raises an error event even while a
  // connection is up.
  if (!PortAllowed(port)) {
    VT_LOG(Error).noquote() << "connect fail, invalid port";
    SendErrorEvent(QStringLiteral("connect fail, invalid port"), kTcpInvalidPort);
    return ApiResult::Success(nullptr);
  }
  const auto state = socket_->state();
  // A second call during an attempt is dropped without an event; the running attempt goes on with
  // its own address and timer.
  if (state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState) {
    return ApiResult::Success(nullptr);
  }
  if (state == QAbstractSocket::ConnectedState) {
    VT_LOG(Error).noquote() << "this socket tcp has already connected";
    SendErrorEvent(QStringLiteral("this socket tcp has already connected"), kTcpRefused);
    return ApiResult::Success(nullptr);
  }
  const int timeout_ms = service::NetworkTimeouts::TcpConnect(
      params, service::VelTorService::GetInstance().app_config_.networkTimeout.connectTCPSocket);
  // connectToHost does not wait for the connection, and its state signals can arrive during the
  // call. The timer is therefore started after it: armed for an attempt that is already over, it
  // would report a second failure when it ran out.
  socket_->connectToHost(address, static_cast<quint16>(port), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
  // A failure found at once has already ended the attempt (and stopped no timer).
  if (socket_->state() != QAbstractSocket::UnconnectedState) connect_timer_->start(timeout_ms);
  return ApiResult::Success(nullptr);
}

// Success and failure both end the wait, so either stops the timer; the lookup and connecting
// states leave it running.
void VelTorTcpSocket::OnStateChanged(QAbstractSocket::SocketState state) {
  VT_LOG(Debug).noquote() << "tcp sid_: [" << socket_id_ << "] state: " << static_cast<int>(state);
  if (state == QAbstractSocket::UnconnectedState || state == QAbstractSocket::ConnectedState) connect_timer_->stop();
}

void VelTorTcpSocket::OnConnectTimeout() {
  // A connection made just as the timer ran out is kept.
  if (socket_->state() == QAbstractSocket::ConnectedState) return;
  VT_LOG(Error).noquote() << "sid: " << socket_id_ << " connect timeout";
  // The attempt is dropped before the event goes out, so the socket is already unconnected when
  // the script hears of the time-out.
  socket_->abort();
  SendErrorEvent(QStringLiteral("connect timeout"), kTcpPlatformError);
}

void VelTorTcpSocket::OnConnected() {
  VT_LOG(Info).noquote() << "sid_:" << socket_id_ << " OnConnected";
  Publish(Json{{"socketId", socket_id_.toStdString()}, {"type", "onConnect"}});
}

// Decodes the message from Base64 and hands it to the socket. write only queues the bytes in the
// socket's buffer, so Success does not mean that the peer has them. A negative count, as from a
// socket that is not open, becomes an error result and raises no event here.
ApiResult VelTorTcpSocket::SendMessage(const Json& params) {
  const QByteArray message = QByteArray::fromBase64(QByteArray::fromStdString(JsonUtil::GetStdString(params, "message")));
  VT_LOG(Debug).noquote() << "SendTCPMessage message:" << service::NulText::Utf8UpToNul(message);
  const qint64 written = socket_->write(message);
  if (written < 0) {
    VT_LOG(Error).noquote() << "failed to write:" << socket_->errorString();
    return JsonUtil::MakeErrMsg(QStringLiteral("write error"));
  }
  VT_LOG(Debug).noquote() << "write successfully, bytes written:" << written;
  return ApiResult::Success(nullptr);
}

// disconnectFromHost lets buffered data go out first, so the close may finish after Success has
// been returned; "onClose" then comes from OnDisconnected.
ApiResult VelTorTcpSocket::Close(const Json&) {
  socket_->disconnectFromHost();
  VT_LOG(Info).noquote() << "sid_:" << socket_id_ << " close";
  return ApiResult::Success(nullptr);
}

// TCP keeps no message borders: readAll takes whatever has arrived, so one event may hold part of
// a peer's send or several sends together.
void VelTorTcpSocket::OnMessage() {
  const QByteArray bytes = socket_->readAll();
  VT_LOG(Debug).noquote() << "sid:" << socket_id_ << " recv message: " << service::NulText::Utf8UpToNul(bytes);
  const Json event{{"socketId", socket_id_.toStdString()},
                   {"type", "onMessage"},
                   {"payload", service::SocketPayloads::Message(bytes, socket_->peerAddress(), socket_->peerPort(),
                                                                socket_->localAddress(), socket_->localPort())}};
  VT_LOG(Debug).noquote() << "onMessage resp:" << JsonUtil::Dump(event);
  Publish(event);
}

void VelTorTcpSocket::OnDisconnected() {
  VT_LOG(Info).noquote() << "sid_:" << socket_id_ << " OnDisconnected";
  Publish(Json{{"socketId", socket_id_.toStdString()}, {"type", "onClose"}});
}

// The error value is not used: platform failures share one code, and the text tells them apart.
void VelTorTcpSocket::OnError(QAbstractSocket::SocketError) {
  VT_LOG(Error).noquote() << "sid_:" << socket_id_ << ", onerror" << socket_->errorString();
  SendErrorEvent(socket_->errorString(), kTcpPlatformError);
}

void VelTorTcpSocket::SendErrorEvent(const QString& err_msg, TcpSocketErrCode err_code) {
  Publish(service::SocketPayloads::Error(socket_id_, err_msg, err_code));
}

void VelTorTcpSocket::Publish(const Json& event) { service::PublishServiceEvent(QStringLiteral("onTCPEvent"), event); }

}  // namespace com::quandrel::veltor::util
