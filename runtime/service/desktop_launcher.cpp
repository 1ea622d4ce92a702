/*
 * Opens local files through the installed launcher, or through Qt's desktop services when none is
 * installed.
 */
#include "service/desktop_launcher.h"

#include <QDesktopServices>
#include <QUrl>

namespace com::quandrel::veltor::service {
namespace {

class QtDesktopLauncher : public DesktopLauncher {
 public:
  // fromLocalFile keeps '#' and '?' as part of the file name; parsed as URL text they would start
  // a fragment or a query.
  bool OpenFile(const QString& local_path) override { return QDesktopServices::openUrl(QUrl::fromLocalFile(local_path)); }
};

std::shared_ptr<DesktopLauncher>& InstalledLauncher() {
  static std::shared_ptr<DesktopLauncher> launcher;
  return launcher;
}

}  // namespace

DesktopLauncher& DesktopLauncher::Get() {
  static QtDesktopLauncher qt_launcher;
  const std::shared_ptr<DesktopLauncher>& installed = InstalledLauncher();
  return installed ? *installed : qt_launcher;
}

void DesktopLauncher::Install(std::shared_ptr<DesktopLauncher> launcher) { InstalledLauncher() = std::move(launcher); }

}  // namespace com::quandrel::veltor::service
