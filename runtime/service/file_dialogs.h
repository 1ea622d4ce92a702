#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace com::quandrel::veltor::service {

// The desktop's file dialogs, behind a seam that tests replace. Every dialog is modal,
// without a parent window, and runs the main thread's event loop while it is open.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;

  // Open dialog for one or more existing files, the first filter selected; the chosen local
  // paths in the dialog's order, empty when cancelled. `filter` uses Qt's syntax: filters
  // separated by ";;", patterns separated by blanks.
  virtual QStringList OpenFiles(const QString& caption, const QString& start_path, const QString& filter) = 0;
  // Save dialog proposing a file (its folder and name); the chosen path, empty when
  // cancelled. The dialog asks before it names an existing file.
  virtual QString SaveFile(const QString& caption, const QString& proposed_path) = 0;

  // The installed dialogs, else Qt's.
  static FileDialogs& Get();
  // Replaces the dialogs (tests); null goes back to Qt's.
  static void Install(std::shared_ptr<FileDialogs> dialogs);
};

}  // namespace com::quandrel::veltor::service
