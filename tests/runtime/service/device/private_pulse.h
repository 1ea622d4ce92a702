// A PulseAudio server of the test's own: a silent sink and a 440 Hz sine source, its socket
// in a temporary folder, PULSE_SERVER pointing at it. Started once per binary and reaped
// when the binary ends; when it cannot start, Error() says why and the audio tests skip.
#pragma once

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

namespace device_test {

class PrivatePulse {
 public:
  static PrivatePulse& Get() {
    static PrivatePulse pulse;
    return pulse;
  }

  bool Ready() const { return error_.isEmpty(); }
  const QString& Error() const { return error_; }

  ~PrivatePulse() { Stop(); }

  // Ends the server and waits for it.
  void Stop() {
    if (process_.state() != QProcess::NotRunning) {
      process_.terminate();
      if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
      }
    }
  }

 private:
  PrivatePulse() { Start(); }

  void Start() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (program.isEmpty()) {
      error_ = QStringLiteral("pulseaudio is not installed");
      return;
    }
    if (!dir_.isValid()) {
      error_ = QStringLiteral("no temporary folder");
      return;
    }
    const QString socket = dir_.path() + QStringLiteral("/native");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), dir_.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.path());
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(program, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                             QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-target=stderr"),
                             QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket,
                             QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=vt_null"),
                             QStringLiteral("-L"), QStringLiteral("module-sine-source source_name=vt_sine frequency=440")});
    if (!process_.waitForStarted(5000)) {
      error_ = QStringLiteral("pulseaudio did not start: ") + process_.errorString();
      return;
    }
    const bool up = QTest::qWaitFor([&] { return QFileInfo::exists(socket) || process_.state() == QProcess::NotRunning; }, 10000);
    if (!up || process_.state() == QProcess::NotRunning) {
      error_ = QStringLiteral("pulseaudio did not come up: ") + QString::fromLocal8Bit(process_.readAll()).right(400);
      return;
    }
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + socket).toLocal8Bit());
  }

  QTemporaryDir dir_;
  QProcess process_;
  QString error_;
};

}  // namespace device_test
