/*
 * Runs a Python script as a child process and talks to it over its standard streams, one line of
 * JSON in each direction. Start launches the script and takes the port, address and certificate
 * path from the first line it prints. After that Command writes a line and takes the next line
 * read as its answer, so calls must follow one another and need a successful Start. The log and
 * rule helpers are commands too, and Stop ends the process by closing its input or by a signal.
 */
#include "fake_platform_server.h"

#include <QDeadlineTimer>

namespace com::quandrel::veltor::test {

namespace {
constexpr int kStartTimeoutMs = 30000;
constexpr int kCommandTimeoutMs = 30000;
}  // namespace

FakePlatformServer::~FakePlatformServer() { Stop(); }

QString FakePlatformServer::ScriptPath() { return QStringLiteral(VELTOR_FAKE_PLATFORM_SERVER); }

QString FakePlatformServer::SettingsHeaderPath() { return QStringLiteral(VELTOR_SETTINGS_HEADER); }

bool FakePlatformServer::Start(const QStringList& extra_args) {
  QStringList args{ScriptPath(), QStringLiteral("--settings-header"), SettingsHeaderPath()};
  args << extra_args;
  reads_stdin_ = !extra_args.contains(QStringLiteral("--no-stdin"));
  // The script's error output appears in the test's own, and standard output stays free for the
  // start line and the answers.
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(QStringLiteral("python3"), args);
  if (!process_.waitForStarted(kStartTimeoutMs)) {
    error_ = process_.errorString();
    return false;
  }
  QByteArray line;
  if (!ReadLine(&line, kStartTimeoutMs)) {
    error_ = QStringLiteral("the server printed no start line");
    return false;
  }
  // With exceptions off, text that is not JSON gives a discarded value, which fails the is_object
  // test below.
  const auto start = nlohmann::json::parse(line.toStdString(), nullptr, false);
  if (!start.is_object() || !start.contains("port")) {
    error_ = QStringLiteral("unexpected start line: ") + QString::fromUtf8(line);
    return false;
  }
  port_ = start["port"].get<quint16>();
  url_ = QString::fromStdString(start["url"].get<std::string>());
  if (start["cert"].is_string()) cert_path_ = QString::fromStdString(start["cert"].get<std::string>());
  return true;
}

void FakePlatformServer::Stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.closeWriteChannel();
  if (!reads_stdin_) process_.terminate();
  if (!process_.waitForFinished(10000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

bool FakePlatformServer::ReadLine(QByteArray* line, int timeout_ms) {
  QDeadlineTimer deadline(timeout_ms);
  while (!process_.canReadLine()) {
    if (process_.state() != QProcess::Running || deadline.hasExpired()) return false;
    // Waits at least 1 ms; the loop then checks the process and the deadline again, since a
    // wake-up may bring only part of a line.
    process_.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
  }
  *line = process_.readLine().trimmed();
  return true;
}

nlohmann::json FakePlatformServer::Command(const nlohmann::json& command) {
  // dump(-1) keeps the command on one line, as the protocol needs, and bad UTF-8 is replaced
  // instead of raising an exception.
  process_.write(QByteArray::fromStdString(command.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) +
                 '\n');
  process_.waitForBytesWritten(kCommandTimeoutMs);
  QByteArray line;
  if (!ReadLine(&line, kCommandTimeoutMs)) return {{"ok", false}, {"error", "no answer"}};
  auto answer = nlohmann::json::parse(line.toStdString(), nullptr, false);
  if (answer.is_discarded()) return {{"ok", false}, {"error", "answer is not JSON"}};
  return answer;
}

nlohmann::json FakePlatformServer::Log(int since, int wait_for) {
  auto answer = Command({{"cmd", "log"}, {"since", since}, {"wait_for", wait_for}});
  return answer.value("log", nlohmann::json::array());
}

void FakePlatformServer::ClearLog() { Command({{"cmd", "clear_log"}}); }

void FakePlatformServer::ClearRules() { Command({{"cmd", "clear_rules"}}); }

void FakePlatformServer::Rule(const nlohmann::json& match, const nlohmann::json& action, int times,
                              bool verify) {
  nlohmann::json rule{{"cmd", "rule"}, {"match", match}, {"action", action}, {"verify", verify}};
  // A negative count is left out of the command, so the default of -1 sends no times member.
  if (times >= 0) rule["times"] = times;
  Command(rule);
}

nlohmann::json FakePlatformServer::Requests(const std::string& endpoint) {
  auto out = nlohmann::json::array();
  for (const auto& entry : Log()) {
    if (entry.value("endpoint", "") == endpoint) out.push_back(entry);
  }
  return out;
}

}  // namespace com::quandrel::veltor::test
