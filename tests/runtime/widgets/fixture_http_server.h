/*
 * Serves pages held in memory to code that needs a real URL. Listening starts on construction, so
 * Url is usable at once, while AddPage may add or replace a page until the request for it is
 * answered.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>

// A tiny HTTP server on 127.0.0.1 (port 0) inside the test: GET of a known path answers its
// page, anything else 404. One request per connection.
class FixtureHttpServer : public QTcpServer {
 public:
  FixtureHttpServer() {
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Answer(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }

  void AddPage(const QByteArray& path, const QByteArray& html) { pages_[path] = html; }
  QString Url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path); }

 private:
  void Answer(QTcpSocket* socket) {
    // A request may arrive in pieces, so each socket's bytes collect here until the blank line
    // that ends the headers.
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    if (!buffer.contains("\r\n\r\n")) return;
    const QList<QByteArray> request_line = buffer.left(buffer.indexOf("\r\n")).split(' ');
    buffers_.remove(socket);
    // "GET /a HTTP/1.1" splits into three parts and the path is the second; a line with no space
    // gives an empty path.
    const QByteArray path = request_line.size() > 1 ? request_line[1] : QByteArray();
    const bool found = pages_.contains(path);
    const QByteArray body = found ? pages_.value(path) : QByteArray("not found");
    socket->write((found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                  QByteArray("Content-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: ") +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // Bytes still waiting are sent before the socket closes.
    socket->disconnectFromHost();
  }

  QMap<QByteArray, QByteArray> pages_;
  QMap<QTcpSocket*, QByteArray> buffers_;
};
