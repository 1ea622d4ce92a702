#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <map>
#include <vector>

// The attacker's web server of the hostile-content cases: HTTP/1.1 on 127.0.0.1 with a port
// of its own, fixed pages and redirects by path, every request's path and the latest head of
// each path remembered. The pages are addressed as "localhost", an origin the samples' lists
// do not name; the same server addressed as "127.0.0.1" stands for a listed site that
// redirects. It stops with the test.
class AttackerServer : public QObject {
  Q_OBJECT

 public:
  AttackerServer();

  // "http://<host>:<port><path>".
  QString Url(const QString& path, const QString& host = QStringLiteral("localhost")) const;
  void Serve(const QByteArray& path, const QByteArray& html);
  // Answers `path` with a 302 redirect to `location`.
  void Redirect(const QByteArray& path, const QString& location);
  // How many requests asked for `path` (without query).
  int Count(const QByteArray& path) const;
  // The head (request line and header lines) of the latest request for `path`; empty when
  // none came.
  QByteArray Head(const QByteArray& path) const;

 private:
  struct Reply {
    QByteArray status;
    QByteArray headers;
    QByteArray body;
  };
  void OnConnection();

  QTcpServer server_;
  std::map<QByteArray, Reply> replies_;
  std::vector<QByteArray> paths_;
  std::map<QByteArray, QByteArray> heads_;
};
