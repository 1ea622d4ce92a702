#pragma once

#include <QObject>

class QSocketNotifier;

namespace com::quandrel::veltor::service {

// The runtime program's desktop shell. The system asks a program to quit with the
// signals SIGTERM, SIGINT and SIGHUP; each one becomes the same quit request as a
// desktop quit command and closes the applet in order, never by ending the process on
// the spot. The program has no menu bar; its window icon is the program icon.
class LinuxAppShell : public QObject {
  Q_OBJECT

 public:
  explicit LinuxAppShell(QObject* parent = nullptr);

  // Catches the quit signals from here on; they wait until the event loop runs. Call first
  // thing in main so that a quit request during the start is not lost. False when the
  // signal pipe cannot be made.
  static bool CatchQuitSignals();

  // Answers the caught quit signals on the event loop and sets the window icon. Call once
  // the application object exists.
  bool Install();

  // A quit request: logs the terminate answer and closes the applet through its window.
  void TryToTerminateApplication();

 private:
  void OnSignalPipeReadable();

  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace com::quandrel::veltor::service
