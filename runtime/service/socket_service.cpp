/*
 * Keeps sockets in two tables keyed by socketId and passes each script call to the socket it
 * names. A create call has to come first; the other calls look the id up, and when it is unknown
 * they publish an error event and still return success. The mutex guards the tables: bind,
 * connect, send and close copy the handle out and use the socket after the lock has ended. Entries
 * leave the tables only in DestroySockets, so the id of a closed socket stays taken until then.
 */
#include "service/socket_service.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMutexLocker>

#include "domain/json_util.h"
#include "domain/log_category.h"
#include "service/publish_service_event.h"
#include "service/socket_payloads.h"

namespace com::quandrel::veltor::service {

namespace JsonUtil = util::JsonUtil;
using util::ApiResult;
using util::VelTorTcpSocket;
using util::VelTorUdpSocket;

namespace {

ApiResult Done() { return ApiResult::Success(nullptr); }

QString SocketIdOf(const nlohmann::json& params) { return JsonUtil::GetQString(params, "socketId"); }

// The objects are released on a later pass of the event loop, so a socket whose own signal
// is being handled is never destroyed under it.
template <typename Socket>
std::shared_ptr<Socket> MakeShared(Socket* socket) {
  return std::shared_ptr<Socket>(socket, [](Socket* gone) { gone->deleteLater(); });
}

}  // namespace

SocketService& SocketService::GetInstance() {
  static SocketService instance;
  return instance;
}

SocketService::SocketService() : clock_([] { return QDateTime::currentMSecsSinceEpoch(); }) {
  // The first GetInstance call may come from another thread, so the object is tied to the
  // application's thread here. The application object must already exist, since its pointer is
  // dereferenced.
  moveToThread(QCoreApplication::instance()->thread());
}

void SocketService::SendUDPErrorEvent(const QString& socket_id, const QString& err_msg, int32_t err_code) {
  PublishServiceEvent(QStringLiteral("onUDPEvent"), SocketPayloads::Error(socket_id, err_msg, err_code));
}

void SocketService::SendTCPErrorEvent(const QString& socket_id, const QString& err_msg, int32_t err_code) {
  PublishServiceEvent(QStringLiteral("onTCPEvent"), SocketPayloads::Error(socket_id, err_msg, err_code));
}

SocketService::UdpHandle SocketService::FindUdp(const QString& socket_id) {
  QMutexLocker lock(&mutex_);
  // An unknown id gives a null handle. The copied shared_ptr keeps the socket alive once the lock
  // is gone.
  return udp_sockets_.value(socket_id);
}

SocketService::TcpHandle SocketService::FindTcp(const QString& socket_id) {
  QMutexLocker lock(&mutex_);
  return tcp_sockets_.value(socket_id);
}

SocketService::UdpHandle SocketService::UdpOrReport(const Json& params) {
  const QString socket_id = SocketIdOf(params);
  UdpHandle socket = FindUdp(socket_id);
  if (!socket) {
    VT_LOG(Error).noquote() << "sid:" << socket_id << " not found";
    // The lock taken in FindUdp has already ended, so code that reacts to this event may call the
    // service again.
    SendUDPErrorEvent(socket_id, QStringLiteral("socket_id not found"), util::kUdpRefused);
  }
  return socket;
}

// The operation name goes into the log line only; the event is the same for every caller.
SocketService::TcpHandle SocketService::TcpOrReport(const Json& params, const char* operation) {
  const QString socket_id = SocketIdOf(params);
  TcpHandle socket = FindTcp(socket_id);
  if (!socket) {
    VT_LOG(Error).noquote() << operation << " socket_id not found";
    SendTCPErrorEvent(socket_id, QStringLiteral("socket_id not found"), util::kTcpRefused);
  }
  return socket;
}

// ---- UDP

ApiResult SocketService::CreateUDPSocket(const Json& params) {
  const QString socket_id = SocketIdOf(params);
  // One lock covers both the duplicate test and the insert. With two separate locks, two calls
  // with the same id could both pass the test.
  QMutexLocker lock(&mutex_);
  if (udp_sockets_.contains(socket_id)) {
    // The mutex is not recursive, so it is released before the event goes out; a reaction that
    // calls back into the service would otherwise hang.
    lock.unlock();
    VT_LOG(Error).noquote() << "sid:" << socket_id << " duplicated";
    SendUDPErrorEvent(socket_id, QStringLiteral("socket_id duplicated"), util::kUdpRefused);
    return Done();
  }
  auto socket = MakeShared(new VelTorUdpSocket(socket_id));
  // Signals are connected before the insert, so no lookup can find a socket that is not wired yet.
  socket->ConnectSignals();
  udp_sockets_.insert(socket_id, socket);
  return Done();
}

ApiResult SocketService::BindUDPSocket(const Json& params) {
  const UdpHandle socket = UdpOrReport(params);
  return socket ? socket->Bind(params) : Done();
}

ApiResult SocketService::SendUDPMessage(const Json& params) {
  const UdpHandle socket = UdpOrReport(params);
  return socket ? socket->SendMessage(params) : Done();
}

ApiResult SocketService::CloseUDPSocket(const Json& params) {
  const UdpHandle socket = UdpOrReport(params);
  return socket ? socket->Close(params) : Done();
}

// ---- TCP

ApiResult SocketService::CreateTCPSocket(const Json& params) {
  const QString socket_id = SocketIdOf(params);
  QMutexLocker lock(&mutex_);
  const int64_t now = clock_();
  int recent = 0;
  // Counts the sockets created within the last 300000 ms, the edge included: at now = 1000000 a
  // create_time of 700000 counts and 699999 does not. Closed sockets count as well, because their
  // entries remain.
  for (const auto& socket : tcp_sockets_) {
    if (socket && socket->create_time() >= now - kTcpCreateWindowMs) ++recent;
  }
  // The limit comes before the duplicate test.
  if (recent >= kTcpCreateLimit) {
    lock.unlock();
    VT_LOG(Error).noquote() << "create socket too much";
    SendTCPErrorEvent(socket_id, QStringLiteral("create socket too much"), util::kTcpRefused);
    return Done();
  }
  if (tcp_sockets_.contains(socket_id)) {
    lock.unlock();
    VT_LOG(Error).noquote() << "sid:" << socket_id << " duplicated";
    SendTCPErrorEvent(socket_id, QStringLiteral("socket_id duplicated"), util::kTcpRefused);
    return Done();
  }
  // The time used for the limit also becomes the creation time, so later counts rest on the same
  // clock.
  auto socket = MakeShared(new VelTorTcpSocket(socket_id, now));
  socket->ConnectSignals();
  tcp_sockets_.insert(socket_id, socket);
  return Done();
}

ApiResult SocketService::ConnectTCPSocket(const Json& params) {
  const TcpHandle socket = TcpOrReport(params, "ConnectTCPSocket");
  return socket ? socket->Connect(params) : Done();
}

ApiResult SocketService::SendTCPMessage(const Json& params) {
  const TcpHandle socket = TcpOrReport(params, "SendTCPMessage");
  return socket ? socket->SendMessage(params) : Done();
}

ApiResult SocketService::CloseTCPSocket(const Json& params) {
  const TcpHandle socket = TcpOrReport(params, "CloseTCPSocket");
  return socket ? socket->Close(params) : Done();
}

// ---- window close

void SocketService::DestroySockets() {
  VT_LOG(Info).noquote() << "SocketService destroy socket";
  // The lock is held through every Close below, so a socket's Close must not call back into a
  // method that takes this mutex.
  QMutexLocker lock(&mutex_);
  for (auto it = tcp_sockets_.cbegin(); it != tcp_sockets_.cend(); ++it) {
    if (it.value()) it.value()->Close(Json{{"socketId", it.key().toStdString()}});
  }
  // Drops only the table's handles. A call that still holds one keeps its socket until it returns,
  // and the deleter then defers the destruction to the event loop.
  tcp_sockets_.clear();
  for (auto it = udp_sockets_.cbegin(); it != udp_sockets_.cend(); ++it) {
    if (it.value()) it.value()->Close(Json{{"socketId", it.key().toStdString()}});
  }
  udp_sockets_.clear();
}

}  // namespace com::quandrel::veltor::service
