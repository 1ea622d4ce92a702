// Test helper: starts the loopback peers (tests/runtime/service/peers/net_peer.py) on
// 127.0.0.1 with ephemeral ports and reads their request log. The peers stop when this
// object closes their standard input, at the latest when the test process ends.
#pragma once

#include <QProcess>
#include <QString>

#include <nlohmann/json.hpp>

namespace com::quandrel::veltor::test {

class NetPeer {
 public:
  NetPeer() = default;
  ~NetPeer();
  NetPeer(const NetPeer&) = delete;
  NetPeer& operator=(const NetPeer&) = delete;

  bool Start();
  QString Error() const { return error_; }

  int Port(const std::string& name) const;
  QString Url(const std::string& server, const QString& path, const QString& host = "127.0.0.1") const;
  // The test CA (trusted by the tests) and the leaf certificates (PEM files).
  QString CaPath() const { return ca_; }
  QString CertPath(const std::string& leaf) const;

  // {"entries": [...], "connections": [...], "next_conn": id}; waits (bounded) until every
  // connection of the server wait_closed (from the id since_conn on) has closed and at least
  // wait_entries entries exist.
  nlohmann::json Log(const std::string& wait_closed = "", int wait_entries = 0, int since_conn = 0);
  // The log entries of one server.
  nlohmann::json Entries(const std::string& server, int wait_entries = 0);
  void Clear();

 private:
  nlohmann::json Command(const nlohmann::json& command);
  bool ReadLine(QByteArray* line, int timeout_ms);

  QProcess process_;
  nlohmann::json start_;
  QString ca_;
  QString error_;
};

}  // namespace com::quandrel::veltor::test
