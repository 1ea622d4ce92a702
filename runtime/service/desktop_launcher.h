#pragma once

#include <QString>
#include <memory>

namespace com::quandrel::veltor::service {

// "Open with the desktop's default application", behind a seam that tests replace. Qt's
// form hands a file URL to the desktop (xdg-open on Linux).
class DesktopLauncher {
 public:
  virtual ~DesktopLauncher() = default;

  // Asks the desktop to open the local file; whether it could is only a hint.
  virtual bool OpenFile(const QString& local_path) = 0;

  static DesktopLauncher& Get();
  // Replaces the launcher (tests); null goes back to Qt's.
  static void Install(std::shared_ptr<DesktopLauncher> launcher);
};

}  // namespace com::quandrel::veltor::service
