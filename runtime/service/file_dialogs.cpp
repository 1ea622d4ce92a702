/*
 * Hands out either the installed dialogs or a stateless Qt implementation, decided anew at each
 * Get from one slot shared by the process.
 */
#include "service/file_dialogs.h"

#include <QFileDialog>

namespace com::quandrel::veltor::service {
namespace {

class QtFileDialogs : public FileDialogs {
 public:
  QStringList OpenFiles(const QString& caption, const QString& start_path, const QString& filter) override {
    return QFileDialog::getOpenFileNames(nullptr, caption, start_path, filter);
  }
  QString SaveFile(const QString& caption, const QString& proposed_path) override {
    return QFileDialog::getSaveFileName(nullptr, caption, proposed_path);
  }
};

// A function-local static exists from its first use, so Install works even during static
// initialization.
std::shared_ptr<FileDialogs>& InstalledDialogs() {
  static std::shared_ptr<FileDialogs> dialogs;
  return dialogs;
}

}  // namespace

// The reference is borrowed: a later Install may destroy the dialogs it refers to.
FileDialogs& FileDialogs::Get() {
  static QtFileDialogs qt_dialogs;
  const std::shared_ptr<FileDialogs>& installed = InstalledDialogs();
  return installed ? *installed : qt_dialogs;
}

void FileDialogs::Install(std::shared_ptr<FileDialogs> dialogs) { InstalledDialogs() = std::move(dialogs); }

}  // namespace com::quandrel::veltor::service
