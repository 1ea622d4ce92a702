#pragma once

#include <QFile>
#include <QString>

namespace com::quandrel::veltor::service {

// File operations on local paths that the root test returned, done on descriptors reached
// without following a symbolic link below the applet's user-data folder (util::SafePath), so
// that a link swapped in after the check is refused rather than followed. A path outside
// the user-data folder (one the user chose in a dialog) is used as it is.
class ConfinedFiles {
 public:
  // Opens the file (a mode that writes creates a missing file, private to the user).
  static bool Open(QFile& file, const QString& path, QIODevice::OpenMode mode);
  // Removes a file or link (not a folder).
  static bool Remove(const QString& path);
  // Renames a file or folder, replacing a file at the target in one step.
  static bool Move(const QString& from, const QString& to);
  // The same, but fails when something is at the target already.
  static bool MoveNew(const QString& from, const QString& to);
  // Removes a folder with everything in it.
  static bool RemoveTree(const QString& path);
  // Copies a regular file's bytes into a new file at `to` (nothing may be there); a failed
  // copy leaves nothing behind.
  static bool Copy(const QString& from, const QString& to);

 private:
  static bool InUserData(const QString& path);
};

}  // namespace com::quandrel::veltor::service
