/*
 * Answers HTTP requests on the loopback address from a table of prepared replies and records what
 * was asked. Serve and Redirect fill the table, the read handler in OnConnection looks replies up
 * and writes the records, and Count and Head read them. The sockets work through Qt signals, so
 * answers depend on the event loop running.
 */
#include "attacker_server.h"

#include <QTcpSocket>
#include <memory>

AttackerServer::AttackerServer() {
  server_.listen(QHostAddress::LocalHost, 0);
  connect(&server_, &QTcpServer::newConnection, this, &AttackerServer::OnConnection);
}

QString AttackerServer::Url(const QString& path, const QString& host) const {
  return QStringLiteral("http://%1:%2%3").arg(host).arg(server_.serverPort()).arg(path);
}

void AttackerServer::Serve(const QByteArray& path, const QByteArray& html) {
  replies_[path] = Reply{"200 OK", "Content-Type: text/html; charset=utf-8\r\n", html};
}

void AttackerServer::Redirect(const QByteArray& path, const QString& location) {
  // Header text must end in CRLF, because the reply appends Content-Length directly after it. A
  // later entry for the same path replaces the earlier one.
  replies_[path] = Reply{"302 Found", "Location: " + location.toUtf8() + "\r\n", QByteArray()};
}

QByteArray AttackerServer::Head(const QByteArray& path) const {
  const auto found = heads_.find(path);
  return found == heads_.end() ? QByteArray() : found->second;
}

int AttackerServer::Count(const QByteArray& path) const {
  int count = 0;
  for (const QByteArray& seen : paths_) count += seen == path;
  return count;
}

void AttackerServer::OnConnection() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    // A head may arrive in several reads; the handler's captured pointer keeps the partial bytes
    // between them.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
      buffer->append(socket->readAll());
      const int end = buffer->indexOf("\r\n\r\n");
      if (end < 0) return;
      // "GET /a?x=1 HTTP/1.1" yields "/a?x=1", then "/a" once the query is cut.
      QByteArray path = buffer->left(end).split(' ').value(1);
      const int query = path.indexOf('?');
      if (query >= 0) path.truncate(query);
      paths_.push_back(path);
      heads_[path] = buffer->left(end + 2);
      buffer->clear();
      const auto found = replies_.find(path);
      const Reply reply = found == replies_.end() ? Reply{"404 Not Found", QByteArray(), QByteArray()} : found->second;
      socket->write("HTTP/1.1 " + reply.status + "\r\n" + reply.headers + "Content-Length: " +
                    QByteArray::number(reply.body.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" +
                    reply.body);
      // Qt sends the pending reply bytes before it closes the socket.
      socket->disconnectFromHost();
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }
}
