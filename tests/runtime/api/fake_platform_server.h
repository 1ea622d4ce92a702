// Test helper: starts the stand-in platform server (tools/fake_platform_server) on
// 127.0.0.1, sends it commands and reads its request log. The server stops when this
// object closes its standard input (or, started with "--no-stdin", terminates it), at the
// latest when the test process ends.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace com::quandrel::veltor::test {

class FakePlatformServer {
 public:
  FakePlatformServer() = default;
  ~FakePlatformServer();
  FakePlatformServer(const FakePlatformServer&) = delete;
  FakePlatformServer& operator=(const FakePlatformServer&) = delete;

  // The server's script and the build's settings header it seals with, for tests that run
  // the server themselves.
  static QString ScriptPath();
  static QString SettingsHeaderPath();

  // Starts the server; extra_args go to its command line (for example "--tls").
  // Returns false, with the reason in Error(), when it did not come up.
  bool Start(const QStringList& extra_args = {});
  void Stop();

  QString Url() const { return url_; }
  quint16 Port() const { return port_; }
  // The self-signed certificate of a "--tls" server (PEM file), else empty.
  QString CertPath() const { return cert_path_; }
  QString Error() const { return error_; }

  // Sends one command and returns the server's answer ({"ok": false, ...} on failure).
  nlohmann::json Command(const nlohmann::json& command);
  // Shorthands for the commands most tests use.
  // The log from entry number since on; waits (up to 20 s) until it holds at least
  // wait_for entries, for requests whose end the client may see before the server does.
  nlohmann::json Log(int since = 0, int wait_for = 0);
  void ClearLog();
  void ClearRules();
  void Rule(const nlohmann::json& match, const nlohmann::json& action, int times = -1,
            bool verify = true);
  // Log entries of one endpoint name ("latest-basic-pack", "file", ...), in order.
  nlohmann::json Requests(const std::string& endpoint);

 private:
  bool ReadLine(QByteArray* line, int timeout_ms);

  QProcess process_;
  QString url_;
  quint16 port_ = 0;
  QString cert_path_;
  QString error_;
  bool reads_stdin_ = true;
};

}  // namespace com::quandrel::veltor::test
