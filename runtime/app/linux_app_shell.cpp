#include "app/linux_app_shell.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include "app/message_targets.h"
#include "app/sync_waits.h"
#include "domain/log_category.h"

namespace com::quandrel::veltor::service {
namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The self-pipe: the signal handler only writes one byte; the main thread reads it. It
// stays open until the process ends, so that a late quit request is still harmless.
int g_pipe[2] = {-1, -1};

void OnQuitSignal(int signal) {
  const int savedErrno = errno;
  const char byte = static_cast<char>(signal);
  if (::write(g_pipe[1], &byte, 1) < 0) {
    // A full pipe already holds a pending request; nothing more to do.
  }
  errno = savedErrno;
}

void InstallQuitHandlers() {
  struct sigaction action {};
  action.sa_handler = &OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kQuitSignals) ::sigaction(signal, &action, nullptr);
}

}  // namespace

LinuxAppShell::LinuxAppShell(QObject* parent) : QObject(parent) {}

bool LinuxAppShell::CatchQuitSignals() {
  if (g_pipe[0] >= 0) return true;
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  InstallQuitHandlers();
  return true;
}

bool LinuxAppShell::Install() {
  if (notifier_ != nullptr) return true;
  if (!CatchQuitSignals()) return false;
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &LinuxAppShell::OnSignalPipeReadable);
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/veltor/icon.png")));
  return true;
}

void LinuxAppShell::OnSignalPipeReadable() {
  char bytes[64];
  while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
  }
  TryToTerminateApplication();
}

void LinuxAppShell::TryToTerminateApplication() {
  VT_LOG(Info) << "........terminate";
  // A page waiting for a host's answer holds the engine; the close must not wait behind it.
  util::SyncWaits::Instance().EndAll();
  // The applet window's close sequence closes the link to the host, runs the lifecycle's
  // finish work and ends the event loop. Before the window exists the loop ends here.
  QObject* window = util::MessageTargets::Instance().Get(util::MessageTargets::kWindow);
  if (window == nullptr || !QMetaObject::invokeMethod(window, "OnClose", Qt::DirectConnection)) {
    QCoreApplication::quit();
  }
}

}  // namespace com::quandrel::veltor::service
