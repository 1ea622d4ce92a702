/*
 * Runs the peer script as a child process and talks to it in single lines of JSON, with commands
 * on its standard input and answers on its standard output. Start must succeed first, because
 * ports, certificates and URLs come from the start line it stores. Calls block, and each command
 * is answered before the next is sent.
 */
#include "net_peer.h"

#include <QDeadlineTimer>

namespace com::quandrel::veltor::test {

namespace {
// Making the certificates takes a few seconds on a loaded machine.
constexpr int kStartTimeoutMs = 60000;
// Applies to the write and to the answer separately, and has to outlast the waiting a log command
// asks of the peer.
constexpr int kCommandTimeoutMs = 30000;
}  // namespace

NetPeer::~NetPeer() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.closeWriteChannel();
  if (!process_.waitForFinished(10000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

bool NetPeer::Start() {
  // Only the error output is forwarded, so the script's messages can't mix with the answers.
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(QStringLiteral("python3"), {QStringLiteral(VELTOR_NET_PEER)});
  if (!process_.waitForStarted(kStartTimeoutMs)) {
    error_ = process_.errorString();
    return false;
  }
  QByteArray line;
  if (!ReadLine(&line, kStartTimeoutMs)) {
    error_ = QStringLiteral("the peers printed no start line");
    return false;
  }
  // Parsing without exceptions turns bad text into a discarded value, which the object check below
  // rejects.
  start_ = nlohmann::json::parse(line.toStdString(), nullptr, false);
  if (!start_.is_object() || !start_.contains("ports")) {
    error_ = QStringLiteral("unexpected start line: ") + QString::fromUtf8(line);
    return false;
  }
  ca_ = QString::fromStdString(start_["ca"].get<std::string>());
  return true;
}

int NetPeer::Port(const std::string& name) const { return start_["ports"].value(name, 0); }

QString NetPeer::Url(const std::string& server, const QString& path, const QString& host) const {
  // The server name picks both scheme and port. "wss" also starts with "ws", so it counts as both.
  const bool tls = server.rfind("https", 0) == 0 || server.rfind("wss", 0) == 0;
  const bool ws = server.rfind("ws", 0) == 0;
  const QString scheme = ws ? (tls ? "wss" : "ws") : (tls ? "https" : "http");
  return QStringLiteral("%1://%2:%3%4").arg(scheme, host, QString::number(Port(server)), path);
}

QString NetPeer::CertPath(const std::string& leaf) const {
  return QString::fromStdString(start_["certs"][leaf]["cert"].get<std::string>());
}

bool NetPeer::ReadLine(QByteArray* line, int timeout_ms) {
  QDeadlineTimer deadline(timeout_ms);
  // Data may arrive in pieces, so the loop continues until a whole line is buffered, the process
  // ends or time runs out.
  while (!process_.canReadLine()) {
    if (process_.state() != QProcess::Running || deadline.hasExpired()) return false;
    process_.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
  }
  *line = process_.readLine().trimmed();
  return true;
}

nlohmann::json NetPeer::Command(const nlohmann::json& command) {
  // dump() without indentation escapes line breaks inside strings, so the newline added here ends
  // the command.
  process_.write(QByteArray::fromStdString(command.dump()) + '\n');
  process_.waitForBytesWritten(kCommandTimeoutMs);
  QByteArray line;
  if (!ReadLine(&line, kCommandTimeoutMs)) return {{"ok", false}, {"error", "no answer"}};
  auto answer = nlohmann::json::parse(line.toStdString(), nullptr, false);
  return answer.is_discarded() ? nlohmann::json{{"ok", false}} : answer;
}

nlohmann::json NetPeer::Log(const std::string& wait_closed, int wait_entries, int since_conn) {
  nlohmann::json command{{"cmd", "log"}, {"wait_entries", wait_entries}, {"since_conn", since_conn}};
  if (!wait_closed.empty()) command["wait_closed"] = wait_closed;
  return Command(command);
}

nlohmann::json NetPeer::Entries(const std::string& server, int wait_entries) {
  // An answer without entries, such as a timeout's, gives null.
  return Command({{"cmd", "log"}, {"server", server}, {"wait_entries", wait_entries}})["entries"];
}

void NetPeer::Clear() { Command({{"cmd", "clear"}}); }

}  // namespace com::quandrel::veltor::test
