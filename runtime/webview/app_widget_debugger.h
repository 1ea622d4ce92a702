#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <nlohmann/json.hpp>

class QTcpServer;
class QTcpSocket;
class QWidget;

namespace com::quandrel::veltor::manager {

// A small HTTP server on the local host for inspecting and driving the applet window's
// widget tree: GET answers the tree as JSON, POST {"id", "x"?, "y"?} clicks a widget of the
// last GET. One request per connection; main thread only; lives until the process ends.
class AppWidgetDebugger : public QObject {
  Q_OBJECT

 public:
  explicit AppWidgetDebugger(const QString& port);

  // The port it listens on (0 when listening failed).
  quint16 server_port() const;
  // The answer to one request text (head and body).
  QByteArray Answer(const QByteArray& request);

 private:
  void OnNewConnection();
  void HandleRequest(QTcpSocket* socket);
  void WidgetToJson(QWidget* widget, nlohmann::json& object);
  bool Click(const nlohmann::json& request);

  QTcpServer* server_ = nullptr;
  QMap<int, QPointer<QWidget>> widgets_;
};

}  // namespace com::quandrel::veltor::manager
