/*
 * Runs web sockets for applets, each known by the id in the call's params. CreateSocketTask
 * registers a socket under the mutex, wires its signals and then queues the opening; sends and
 * closes look the socket up and queue their work too, so their Success means accepted, not done.
 * The queued work and the handlers run on the application's thread, and results go to the service
 * page through PublishEvent. sockets_ holds the handles, owner_counts_ the sockets per applet, and
 * counted_ the sockets that still take a slot; Release updates all three together, once per
 * socket.
 */
#include "service/websocket_service.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebSocket>

#include "app/header_rules.h"
#include "app/message_posting.h"
#include "app/script_literal.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "domain/veltor_bridge_model.h"
#include "service/network_timeouts.h"

namespace com::quandrel::veltor::service {

namespace JsonUtil = util::JsonUtil;
using util::ApiResult;

namespace {

ApiResult Succeeded() { return ApiResult::Success(nullptr); }

}  // namespace

WebsocketService& WebsocketService::GetInstance() {
  static WebsocketService instance;
  return instance;
}

WebsocketService::WebsocketService() {
  domain::VelTorBridgeModel::RegisterMetaType();
  // The first caller of GetInstance may be on another thread. The move makes queued calls with
  // this object as their context run on the application's thread; the application object has to
  // exist by then.
  moveToThread(QCoreApplication::instance()->thread());
}

// The socket limit is counted per store and applet: the same appId in two stores gives two keys,
// such as a_1 and b_1.
std::string WebsocketService::OwnerKey(const domain::Applet& applet) {
  return (applet.appstore + QLatin1Char('_') + applet.appId).toStdString();
}

// Returns a copy of the handle, so the socket stays alive for the caller even if Release drops the
// map's entry meanwhile. Null means that the id is unknown.
WebsocketService::Handle WebsocketService::Find(const std::string& socket_id) {
  QMutexLocker lock(&mutex_);
  const auto entry = sockets_.find(socket_id);
  return entry == sockets_.end() ? nullptr : entry->second;
}

// Ids are shared by all applets: an id in use is refused whoever owns its socket. A refused call
// registers nothing, and its new socket goes away through the handle's deleter.
ApiResult WebsocketService::CreateSocketTask(const domain::Applet& applet, const QString&, const Json& params) {
  const std::string owner = OwnerKey(applet);
  const std::string socket_id = JsonUtil::GetStdString(params, "socketId");
  // Released later than the signal that drops the last handle may be running.
  Handle socket(new QWebSocket(QString(), QWebSocketProtocol::Version13), [](QWebSocket* gone) { gone->deleteLater(); });
  // Moved while the creating thread still owns it, because an object can only be pushed away from
  // its own thread, not pulled from another.
  socket->moveToThread(QCoreApplication::instance()->thread());
  {
    // The duplicate test, the limit and the registration share one lock, so two calls at once
    // cannot both take the same id or the last slot.
    QMutexLocker lock(&mutex_);
    if (sockets_.count(socket_id) != 0) return JsonUtil::MakeErrMsg(QStringLiteral("socket_id duplicated"));
    int32_t& count = owner_counts_[owner];
    if (count >= kMaxSocketsPerOwner) {
      socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
      return JsonUtil::MakeErrMsg(QString::fromUtf8("不能同时链接超过%1个socket").arg(kMaxSocketsPerOwner));
    }
    ++count;
    sockets_[socket_id] = socket;
    counted_.insert(socket.get());
  }
  // The signals are wired before the opening is queued, so that an immediate failure still reaches
  // the handlers and frees the slot.
  Connect(socket_id, socket.get(), applet);
  Open(socket_id, socket, params);
  return ApiResult::Success(Json{{"socketTaskId", socket_id}});
}

// applet is copied into the handlers, because Release needs its key when the caller's object may
// be long gone.
void WebsocketService::Connect(const std::string& socket_id, QWebSocket* socket, const domain::Applet& applet) {
  // The handlers hold the raw socket: they run only while the socket, which owns them, lives.
  connect(socket, &QWebSocket::connected, this, [this, socket_id, socket] { OnConnected(socket_id, socket); });
  connect(socket, &QWebSocket::disconnected, this,
          [this, socket_id, socket, applet] { OnDisconnected(socket_id, socket, applet); });
  connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
          [this, socket_id, socket, applet] {
            // The error is published before OnUnconnected can end the attempt, which may publish
            // "onSocketClose" in turn.
            OnError(socket_id, socket);
            OnUnconnected(socket_id, socket, applet);
          });
  connect(socket, &QWebSocket::sslErrors, this, [](const QList<QSslError>& errors) {
    // The errors are logged but not ignored on the socket, so the handshake still fails on them.
    for (const auto& error : errors) VT_LOG(Error).noquote() << "WebSocket ssl error: " << error.errorString();
  });
  connect(socket, &QWebSocket::stateChanged, this, [this, socket_id, socket, applet](QAbstractSocket::SocketState state) {
    VT_LOG(Trace).noquote() << "ws state " << static_cast<int>(state);
    if (state == QAbstractSocket::UnconnectedState) OnUnconnected(socket_id, socket, applet);
  });
}

void WebsocketService::Open(const std::string& socket_id, const Handle& socket, const Json& params) {
  QNetworkRequest request(QUrl(JsonUtil::GetQString(params, "url")));
  const Json header = JsonUtil::GetValue(params, "header");
  if (header.is_object()) {
    for (auto it = header.begin(); it != header.end(); ++it) {
      const QByteArray name = QByteArray::fromStdString(it.key());
      // Members that are no text are sent with an empty value (a null one would drop them).
      const QByteArray value = it.value().is_string() ? QByteArray::fromStdString(it.value().get<std::string>())
                                                      : QByteArray("");
      // A pair that fails the rules is left out by itself; the other headers and the opening go
      // on.
      if (!HeaderRules::IsToken(name) || !HeaderRules::IsSafeValue(value)) {
        VT_LOG(Error).noquote() << "WebSocket header left out: not a valid name or value";
        continue;
      }
      request.setRawHeader(name, value);
    }
  }
  const int timeout = NetworkTimeouts::WebSocket(params, VelTorService::GetInstance().app_config_.networkTimeout.connectSocket);
  // A value of 0 or less means no limit, and no timer is made.
  if (timeout > 0) {
    request.setTransferTimeout(timeout);
    // The socket library does not bound its opening by the request's time-out: a timer does.
    auto* timer = new QTimer(socket.get());
    timer->setSingleShot(true);
    // The socket is the context and the timer's parent, so raw is valid whenever this runs; a
    // Handle captured here would make the socket keep itself alive. The abort leaves the socket
    // unconnected, and OnUnconnected then sees to the slot.
    connect(timer, &QTimer::timeout, socket.get(), [socket_id, raw = socket.get()] {
      if (raw->state() == QAbstractSocket::ConnectedState) return;
      VT_LOG(Error).noquote() << "WebSocket open timeout";
      PublishEvent(QStringLiteral("onSocketError"), Json{{"errMsg", "connect timeout"}, {"socketId", socket_id}}, 0);
      raw->abort();
    });
    connect(socket.get(), &QWebSocket::connected, timer, &QTimer::stop);
    // A timer has to be started from its own thread, hence the queued call. It is posted ahead of
    // the opening to the same thread, so the limit is already running when the opening begins.
    QMetaObject::invokeMethod(timer, "start", Qt::QueuedConnection, Q_ARG(int, timeout));
  }
  // Queued so that the opening runs on the socket's thread. The type name in the argument picks
  // the overload of open that takes a whole request, headers included.
  QMetaObject::invokeMethod(socket.get(), "open", Qt::QueuedConnection,
                            QArgument<QNetworkRequest>("const QNetworkRequest&", request));
}

// Sends data as a text message, or decodes it from Base64 and sends it as a binary one when
// isBase64 is set.
ApiResult WebsocketService::SendSocketMessage(const domain::Applet&, const QString&, const Json& params) {
  const std::string socket_id = JsonUtil::GetStdString(params, "socketId");
  const QByteArray data = QByteArray::fromStdString(JsonUtil::GetStdString(params, "data"));
  const bool binary = JsonUtil::GetBool(params, "isBase64", false);
  const Handle socket = Find(socket_id);
  if (!socket) return JsonUtil::MakeErrMsg(QStringLiteral("socket_id not found"));
  // The handle in the closure keeps the socket alive until the send has run, even if it is
  // released in between.
  QTimer::singleShot(0, this, [socket, data, binary] {
    if (binary) {
      const QByteArray bytes = QByteArray::fromBase64(data);
      VT_LOG(Trace).noquote() << "WebSocket send binary " << bytes.size() << " bytes";
      socket->sendBinaryMessage(bytes);
    } else {
      VT_LOG(Trace).noquote() << "WebSocket send string " << QString::fromUtf8(data);
      socket->sendTextMessage(QString::fromUtf8(data));
    }
  });
  return Succeeded();
}

// Only asks for the close. The id and the slot stay taken until the socket has disconnected, so a
// new socket with the same id may still be refused right after this call.
ApiResult WebsocketService::CloseSocket(const domain::Applet&, const QString&, const Json& params) {
  const std::string socket_id = JsonUtil::GetStdString(params, "socketId");
  const int code = JsonUtil::GetInt(params, "code", QWebSocketProtocol::CloseCodeNormal);
  const QString reason = JsonUtil::GetQString(params, "reason");
  const Handle socket = Find(socket_id);
  if (!socket) return JsonUtil::MakeErrMsg(QStringLiteral("socket_id not found"));
  QTimer::singleShot(0, this, [socket, code, reason] {
    socket->close(static_cast<QWebSocketProtocol::CloseCode>(code), reason);
    VT_LOG(Info).noquote() << "WebSocket close";
  });
  return Succeeded();
}

// ---- socket events

void WebsocketService::OnConnected(const std::string& socket_id, QWebSocket* socket) {
  VT_LOG(Info).noquote() << "WebSocket connected";
  // A socket that is no longer registered when its opening succeeds is closed, and the script gets
  // no "onSocketOpen".
  if (!Find(socket_id)) {
    socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
    return;
  }
  // The message handlers are attached on connection, and "onSocketOpen" goes out within this same
  // call, ahead of the first "onSocketMessage".
  connect(socket, &QWebSocket::textMessageReceived, this,
          [this, socket_id](const QString& message) { OnTextMessage(socket_id, message); });
  connect(socket, &QWebSocket::binaryMessageReceived, this,
          [this, socket_id](const QByteArray& message) { OnBinaryMessage(socket_id, message); });
  PublishEvent(QStringLiteral("onSocketOpen"), Json{{"socketId", socket_id}}, 0);
}

void WebsocketService::OnDisconnected(const std::string& socket_id, QWebSocket* socket, const domain::Applet& applet) {
  VT_LOG(Info).noquote() << "WebSocket disconnected " << static_cast<int>(socket->closeCode()) << " "
                         << socket->closeReason();
  // Two paths lead here, the disconnected signal and the check in OnUnconnected; Release lets the
  // first through and stops the other, so "onSocketClose" is sent once. It may drop the last
  // handle, but the deleter only schedules the deletion, so the socket can still be read below.
  if (!Release(socket_id, socket, applet)) return;
  PublishEvent(QStringLiteral("onSocketClose"),
               Json{{"code", static_cast<int>(socket->closeCode())},
                    {"reason", socket->closeReason().toStdString()},
                    {"socketId", socket_id}},
               0);
}

void WebsocketService::OnUnconnected(const std::string& socket_id, QWebSocket* socket, const domain::Applet& applet) {
  // An error on a live connection does not end it here; if the connection breaks, the state change
  // calls this method again.
  if (socket->state() == QAbstractSocket::ConnectedState) return;
  // An opening that failed on its way ends the attempt, so that the socket reports its
  // disconnection.
  if (socket->state() != QAbstractSocket::UnconnectedState) {
    // The abort brings the state to Unconnected, and that signal leads back into this method and
    // on to the part below.
    socket->abort();
    return;
  }
  // The library does not always report a failed opening as a disconnection (an unusable URL,
  // for one): the slot is freed once the socket has settled as unconnected.
  QTimer::singleShot(0, socket, [this, socket_id, socket, applet] {
    if (socket->state() != QAbstractSocket::UnconnectedState) return;
    {
      // A disconnection reported in the meantime has already taken the socket out of counted_, and
      // then nothing is left to do. The lock ends with this block because Release, called through
      // OnDisconnected, takes it again.
      QMutexLocker lock(&mutex_);
      if (!counted_.contains(socket)) return;
    }
    VT_LOG(Info).noquote() << "WebSocket failed to open without a disconnection";
    OnDisconnected(socket_id, socket, applet);
  });
}

// Only publishes the error; the slot is left to OnUnconnected, which the signal's handler calls
// next.
void WebsocketService::OnError(const std::string& socket_id, QWebSocket* socket) {
  VT_LOG(Trace).noquote() << "WebSocket error " << static_cast<int>(socket->error());
  PublishEvent(QStringLiteral("onSocketError"),
               Json{{"errMsg", socket->errorString().toStdString()}, {"socketId", socket_id}}, 0);
}

void WebsocketService::OnTextMessage(const std::string& socket_id, const QString& message) {
  VT_LOG(Trace).noquote() << "WebSocket received txt " << message;
  PublishEvent(QStringLiteral("onSocketMessage"), Json{{"data", message.toStdString()}, {"socketId", socket_id}}, 0);
}

void WebsocketService::OnBinaryMessage(const std::string& socket_id, const QByteArray& message) {
  VT_LOG(Trace).noquote() << "WebSocket received bin " << message.size() << " bytes";
  // The bytes as text: sequences that are not UTF-8 become replacement characters.
  PublishEvent(QStringLiteral("onSocketMessage"),
               Json{{"data", QString::fromUtf8(message).toStdString()}, {"socketId", socket_id}}, 0);
}

// Gives back the slot of one socket. Being in counted_ is the right to do so: the removal succeeds
// once, so a repeated call changes nothing and the owner's count drops by one, say from 3 to 2.
bool WebsocketService::Release(const std::string& socket_id, QWebSocket* socket, const domain::Applet& applet) {
  QMutexLocker lock(&mutex_);
  if (!counted_.remove(socket)) return false;
  const auto entry = sockets_.find(socket_id);
  // The pointers are compared so that an entry held by another socket under this id would stay.
  if (entry != sockets_.end() && entry->second.get() == socket) sockets_.erase(entry);
  const auto count = owner_counts_.find(OwnerKey(applet));
  if (count != owner_counts_.end() && count->second > 0) --count->second;
  return true;
}

// Builds a script call such as ServiceJSBridge.subscribeHandler('onSocketOpen',{...},'0'); where
// the payload is a bare literal. The name is put between quotes as it is, so it must not contain
// one.
void WebsocketService::PublishEvent(const QString& name, const Json& payload, int64_t webview_id) {
  domain::VelTorBridgeModel model;
  model.extraCommand = QStringLiteral("__execute_service_bridge");
  // The arg call with three values fills the marks in one pass, so a "%3" inside message data
  // stays as it is; chained calls would replace it.
  model.paramsString = QStringLiteral("ServiceJSBridge.subscribeHandler('%1',%2,'%3');")
                           .arg(name, util::ScriptLiteral::Json(payload), QString::number(webview_id));
  util::PostToServicePage(model);
}

}  // namespace com::quandrel::veltor::service
