#include "app/damaged_file.h"

#include <fcntl.h>
#include <stdio.h>

#include <QDateTime>
#include <QFile>
#include <cerrno>
#include <cstring>

#include "domain/log_category.h"

namespace com::quandrel::veltor::util {

namespace {

// Renames without ever replacing a file of the new name; errno as rename sets it.
bool RenameNoReplace(const QByteArray& from, const QByteArray& to) {
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL) return false;
  // A file system without the flag: the test before the rename leaves a window only to
  // other runtimes setting the same file aside at the same moment.
  if (QFile::exists(QFile::decodeName(to))) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.constData(), to.constData()) == 0;
}

}  // namespace

QString DamagedFile::SetAside(const QString& path) {
  const QString stem =
      path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
  for (int n = 1; n <= 100; ++n) {
    const QString aside = n == 1 ? stem : stem + QLatin1Char('-') + QString::number(n);
    if (RenameNoReplace(QFile::encodeName(path), QFile::encodeName(aside))) return aside;
    if (errno == EEXIST) continue;
    VT_LOG(Error).noquote() << "cannot set the damaged file aside:" << path << std::strerror(errno);
    return QString();
  }
  VT_LOG(Error).noquote() << "cannot set the damaged file aside, every name is taken:" << path;
  return QString();
}

}  // namespace com::quandrel::veltor::util
