#include "app/staged_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QFile>

#include <cstdio>

namespace com::quandrel::veltor::util {

namespace {

bool SyncToDisk(const QByteArray& native) {
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

}  // namespace

StagedFile::StagedFile(const QString& target) : target_(target) {
  if (target.isEmpty()) return;
  QByteArray name = QFile::encodeName(target) + ".downloading.XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // mode 0600, never an existing file
  if (fd < 0) return;
  ::close(fd);
  path_ = QFile::decodeName(name);
}

StagedFile::~StagedFile() {
  if (IsCreated() && !committed_) QFile::remove(path_);
}

QByteArray StagedFile::NativePath() const { return QFile::encodeName(path_); }

bool StagedFile::Write(const QByteArray& bytes) {
  if (!IsCreated()) return false;
  QFile file(path_);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const bool written = file.write(bytes) == bytes.size() && file.flush();
  file.close();
  return written && file.error() == QFileDevice::NoError;
}

QString StagedFile::Digest(QCryptographicHash::Algorithm algorithm) const {
  QFile file(path_);
  if (!IsCreated() || !file.open(QIODevice::ReadOnly)) return QString();
  QCryptographicHash hash(algorithm);
  if (!hash.addData(&file) || file.error() != QFileDevice::NoError) return QString();
  return QString::fromLatin1(hash.result().toHex());
}

bool StagedFile::Commit(Sync sync) {
  if (!IsCreated() || committed_) return false;
  const QByteArray native = NativePath();
  if ((sync == Sync::kNone || SyncToDisk(native)) && std::rename(native.constData(), QFile::encodeName(target_).constData()) == 0) {
    committed_ = true;
    return true;
  }
  QFile::remove(path_);
  path_.clear();
  return false;
}

}  // namespace com::quandrel::veltor::util
