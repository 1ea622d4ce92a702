#pragma once

#include <QFile>
#include <QString>

namespace com::quandrel::veltor::util {

// Folders and files the runtime creates are private to the user: folders 0700, files 0600.
// Folders that already exist are left as they are.
class PrivateFiles {
 public:
  // Creates the folder with every missing parent (each one 0700); true when it exists after.
  static bool MakePath(const QString& dir);
  // Opens the file, creating it first with mode 0600 when it is missing.
  static bool Open(QFile& file, QIODevice::OpenMode mode);
};

}  // namespace com::quandrel::veltor::util
