/*
 * Runs the runtime program as a child process of a test and reads back its exit code and log.
 * Construction settles the data folder, the link server and the debugging port. Start then merges
 * the caller's JSON over the defaults, writes the sealed settings file and launches the program
 * with the sealed start text as its first argument. WaitForExit and Quit report how the process
 * ended, and Log picks out its lines by the pid that Start stored.
 */
#include "runtime_run.h"

#include <signal.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTcpServer>

#include "sealed_text.h"

namespace {

constexpr char kStoreKey[] = "test-sdk-key";
constexpr char kStoreSecret[] = "test-secret";

}  // namespace

QString RuntimeRun::FreePort() {
  // A port the system hands out for port 0 is soon handed out again (to another test's
  // server, or as the local end of a connection) while the runtime is still starting; a
  // port below the system's own range and the engine's debugging range (30000 and above) is
  // only ever taken by someone who names it, so several runs at once rarely meet.
  for (int attempt = 0; attempt < 200; ++attempt) {
    const quint16 port = quint16(20000 + QRandomGenerator::global()->bounded(10000));
    // The probe closes when it goes out of scope, so the port is free again for the runtime but is
    // not reserved in between.
    QTcpServer probe;
    if (probe.listen(QHostAddress::LocalHost, port)) return QString::number(port);
  }
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) return QString();
  return QString::number(probe.serverPort());
}

// Members initialise in declaration order: port_ stands before dev_tools_ in the class, so
// FreePort has run before the port is handed on.
RuntimeRun::RuntimeRun(QString data_home)
    : data_home_(std::move(data_home)), link_(std::make_unique<LinkServer>()), port_(FreePort()), dev_tools_(port_) {
  if (data_home_.isEmpty()) {
    own_home_ = std::make_unique<QTemporaryDir>();
    // Left in place for a look after a failed run when asked.
    if (qEnvironmentVariableIsSet("VELTOR_TEST_KEEP_DATA")) own_home_->setAutoRemove(false);
    data_home_ = own_home_->path();
  }
}

RuntimeRun::~RuntimeRun() {
  // The process has to be gone before the members are destroyed, because own_home_ then deletes
  // the folder it writes to.
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished(10000);
  }
}

std::string RuntimeRun::IdentifyOf(const std::string& app_id) {
  return com::quandrel::veltor::platform::Sha256Hex(app_id).substr(0, 32);
}

bool RuntimeRun::WriteParams(const std::string& identify, const nlohmann::json& settings) const {
  nlohmann::json all{{"remote_debug", "1"}, {"remote_debug_port", port_.toStdString()}};
  // The default argument is JSON null, and merging a non-object would replace all the defaults. In
  // an object, a null member removes its key.
  if (settings.is_object()) all.merge_patch(settings);
  const std::optional<std::string> sealed = com::quandrel::veltor::platform::SealText(all.dump());
  QDir().mkpath(data_root() + QStringLiteral("/config"));
  QFile file(data_root() + QStringLiteral("/config/") + QString::fromStdString(identify));
  if (!sealed || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  return file.write(sealed->data(), static_cast<qint64>(sealed->size())) == static_cast<qint64>(sealed->size());
}

bool RuntimeRun::Start(const QString& server_url, const nlohmann::json& start, const nlohmann::json& settings) {
  nlohmann::json params{{"app_id", "vtapp1"},
                        {"appstore", "store-one"},
                        {"domain", server_url.toStdString()},
                        {"sdk_version", "1.7.3"},
                        {"sdk_key", kStoreKey},
                        {"secret", kStoreSecret},
                        {"current_user_id", "user-1"},
                        {"sock", link_->path()}};
  params.merge_patch(start);
  // Derived after the merge, so an app_id given in start counts, while an explicit identify wins.
  if (!params.contains("identify")) params["identify"] = IdentifyOf(params.value("app_id", ""));
  if (!WriteParams(params.value("identify", ""), settings)) return false;
  const std::optional<std::string> sealed = com::quandrel::veltor::platform::SealText(params.dump());
  if (!sealed) return false;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("VELTOR_DEBUG"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), data_home_);
  env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
  process_.setProcessEnvironment(env);
  process_.setProcessChannelMode(QProcess::ForwardedChannels);
  process_.start(QStringLiteral(VELTOR_RUNTIME_PROGRAM),
                 {QString::fromStdString(*sealed), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu-sandbox")});
  if (!process_.waitForStarted(30000)) return false;
  // Kept because QProcess reports pid 0 once the process has ended, and Log is still needed then.
  pid_ = process_.processId();
  return true;
}

int RuntimeRun::WaitForExit(int timeout_ms) {
  // waitForFinished also returns false for a process that has already ended, hence the state check
  // first.
  if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(timeout_ms)) return -1;
  return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

int RuntimeRun::Quit(int signal) {
  // For an ended process the pid would be 0, and kill with 0 signals the test's own process group.
  if (process_.state() != QProcess::NotRunning) ::kill(static_cast<pid_t>(process_.processId()), signal);
  return WaitForExit();
}

QString RuntimeRun::Log() const {
  const QString folder = data_root() + QStringLiteral("/logs_") + QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd"));
  QFile file(folder + QStringLiteral("/info.log"));
  if (!file.open(QIODevice::ReadOnly)) return QString();
  // The delimiters keep pids apart: "<432:" does not match a line of process 4321.
  const QString tag = QStringLiteral("<%1:").arg(pid_);
  QString lines;
  for (const QByteArray& line : file.readAll().split('\n')) {
    const QString text = QString::fromUtf8(line);
    if (text.contains(tag)) lines += text + QLatin1Char('\n');
  }
  return lines;
}
