#include "engine/engine_bootstrap.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include "engine/veltor_app.h"
#include "engine/veltor_browser_app.h"

namespace com::quandrel::veltor::webview {
namespace {

constexpr const char* kFlagsVariable = "QTWEBENGINE_CHROMIUM_FLAGS";
constexpr const char* kProcessPathVariable = "QTWEBENGINEPROCESS_PATH";
constexpr const char* kRemoteDebuggingVariable = "QTWEBENGINE_REMOTE_DEBUGGING";
constexpr const char* kDisableSandboxVariable = "QTWEBENGINE_DISABLE_SANDBOX";

// The engine splits its flags variable at white space, so a switch holding white space
// cannot travel through it.
QStringList CommandLineSwitches(int argc, const char* const* argv) {
  QStringList switches;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (arg == QLatin1String("--")) break;
    if (arg.startsWith(QLatin1String("--")) && !arg.contains(QRegularExpression(QStringLiteral("\\s")))) {
      switches << arg;
    }
  }
  return switches;
}

// A switch that opens the engine to remote debugging (its port, address or pipe). Only the
// start's own setting may open it: the environment and the command line are anybody's who
// can start the program, and an open port hands the applet's pages to whoever connects.
bool IsRemoteDebuggingSwitch(const QString& flag) {
  QString name = flag;
  while (name.startsWith(QLatin1Char('-'))) name.remove(0, 1);
  return name.startsWith(QLatin1String("remote-debugging"), Qt::CaseInsensitive);
}

QStringList WithoutRemoteDebugging(QStringList flags) {
  flags.erase(std::remove_if(flags.begin(), flags.end(), IsRemoteDebuggingSwitch), flags.end());
  return flags;
}

// Standard error is where the engine logs; its subprocesses inherit the descriptor.
bool RedirectStandardError(const QString& path) {
  if (path.isEmpty()) return false;
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = ::dup2(fd, STDERR_FILENO) >= 0;
  ::close(fd);
  return ok;
}

bool IsExecutableFile(const QString& path) {
  const QFileInfo info(path);
  return !path.isEmpty() && info.isFile() && info.isExecutable();
}

}  // namespace

QStringList EngineBootstrap::ChromiumFlags(const EngineSettings& settings, const QString& inherited,
                                           int argc, const char* const* argv) {
  QStringList flags = VelTorBrowserApp::EngineSwitches();
  flags << VelTorBrowserApp::BackgroundSwitches();
  flags << QStringLiteral("--lang=") + settings.locale;
  if (!settings.log_file.isEmpty()) flags << QStringLiteral("--enable-logging");
  flags << WithoutRemoteDebugging(inherited.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts));
  flags << WithoutRemoteDebugging(CommandLineSwitches(argc, argv));
  return flags;
}

EngineBootstrap::Outcome EngineBootstrap::Prepare(const EngineSettings& settings, int argc,
                                                  const char* const* argv) {
  Outcome outcome;
  outcome.log_redirected = RedirectStandardError(settings.log_file);

  const QString inherited = qEnvironmentVariable(kFlagsVariable);
  qputenv(kFlagsVariable, ChromiumFlags(settings, inherited, argc, argv).join(QLatin1Char(' ')).toLocal8Bit());

  // A subprocess path that does not exist makes the engine abort, so only a helper that
  // is really there replaces the engine's default.
  outcome.helper_found = IsExecutableFile(settings.browser_subprocess_path);
  if (outcome.helper_found) {
    qputenv(kProcessPathVariable, QFile::encodeName(settings.browser_subprocess_path));
  }

  // Remote debugging only when this start asks for it, never inherited.
  if (settings.remote_debugging_port > 0) {
    qputenv(kRemoteDebuggingVariable, "127.0.0.1:" + QByteArray::number(settings.remote_debugging_port));
  } else {
    qunsetenv(kRemoteDebuggingVariable);
  }

  if (::geteuid() == 0) {
    qputenv(kDisableSandboxVariable, "1");
    outcome.sandbox_disabled = true;
  }

  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  VelTorApp::RegisterCustomSchemes();
  return outcome;
}

}  // namespace com::quandrel::veltor::webview
