#pragma once

#include <QAbstractSocket>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QSslError>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "domain/api_result.h"
#include "domain/applet.h"

class QWebSocket;

namespace com::quandrel::veltor::service {

// The applet's WebSockets ("createSocketTask", "sendSocketMessage", "closeSocket"), under
// socket ids of the script's choosing, at most five at a time per applet. Answers say only
// whether a request was taken; opening, sending and closing happen later on the main
// thread, and what the connection does reaches the service view as the events
// "onSocketOpen", "onSocketMessage", "onSocketClose" and "onSocketError", run there as
// script. Main thread only.
class WebsocketService : public QObject {
  Q_OBJECT

 public:
  using Json = nlohmann::json;
  static constexpr int32_t kMaxSocketsPerOwner = 5;

  static WebsocketService& GetInstance();

  util::ApiResult CreateSocketTask(const domain::Applet& applet, const QString& api, const Json& params);
  util::ApiResult SendSocketMessage(const domain::Applet& applet, const QString& api, const Json& params);
  util::ApiResult CloseSocket(const domain::Applet& applet, const QString& api, const Json& params);

  // Hands one event to the service view as the script
  // "ServiceJSBridge.subscribeHandler('<name>',<payload>,'<view id>');".
  static void PublishEvent(const QString& name, const Json& payload, int64_t webview_id);

 private:
  using Handle = std::shared_ptr<QWebSocket>;

  WebsocketService();
  static std::string OwnerKey(const domain::Applet& applet);
  Handle Find(const std::string& socket_id);
  void Connect(const std::string& socket_id, QWebSocket* socket, const domain::Applet& applet);
  void Open(const std::string& socket_id, const Handle& socket, const Json& params);

  void OnConnected(const std::string& socket_id, QWebSocket* socket);
  void OnDisconnected(const std::string& socket_id, QWebSocket* socket, const domain::Applet& applet);
  // After an error or a change to the unconnected state: an opening that failed on its way
  // is ended, and a socket that settles unconnected without reporting a disconnection is
  // released all the same.
  void OnUnconnected(const std::string& socket_id, QWebSocket* socket, const domain::Applet& applet);
  void OnError(const std::string& socket_id, QWebSocket* socket);
  void OnTextMessage(const std::string& socket_id, const QString& message);
  void OnBinaryMessage(const std::string& socket_id, const QByteArray& message);
  // Frees the socket's entry and its owner's slot; once per socket. False when it was
  // freed before.
  bool Release(const std::string& socket_id, QWebSocket* socket, const domain::Applet& applet);

  QMutex mutex_;
  std::map<std::string, Handle> sockets_;
  std::map<std::string, int32_t> owner_counts_;
  // The sockets that hold a slot of their owner's limit.
  QSet<QWebSocket*> counted_;
};

}  // namespace com::quandrel::veltor::service
