/*
 * Sets the private mode at the moment of creation, before any content is written, and leaves the
 * real opening to QFile.
 */
#include "app/private_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>

#include "create_directories.h"

namespace com::quandrel::veltor::util {

bool PrivateFiles::MakePath(const QString& dir) {
  const QString clean = QDir::cleanPath(dir);
  return !clean.isEmpty() && logger::CreateDirectories(QFile::encodeName(clean).toStdString());
}

bool PrivateFiles::Open(QFile& file, QIODevice::OpenMode mode) {
  // A missing file is created for a read-only mode too, which then opens it empty.
  if (!file.exists()) {
    const QByteArray native = QFile::encodeName(file.fileName());
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  return file.open(mode);
}

}  // namespace com::quandrel::veltor::util
