#include "app/staged_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>
#include <ctime>

namespace com::quandrel::veltor::util {

namespace {

bool SyncToDisk(const QByteArray& native) {
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

// A file just made by mkostemp is empty and not yet locked for a moment: one that young is
// left to its writer.
constexpr std::time_t kNewlyMadeSeconds = 10;

// The file of a writer that is gone: not locked by anyone, and not one just being made.
bool RemoveIfAbandoned(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  bool removed = false;
  struct stat info {};
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    const bool newly_made = info.st_size == 0 && std::time(nullptr) - info.st_mtime < kNewlyMadeSeconds;
    removed = !newly_made && ::unlink(native.constData()) == 0;
  }
  ::close(fd);
  return removed;
}

int RemoveLeftoversIn(const QString& folder, const QRegularExpression& staged_name) {
  int removed = 0;
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  for (const QFileInfo& entry : entries) {
    if (entry.isSymLink()) continue;
    if (entry.isDir()) {
      // The applets' own files, and the engine's cache of many small files, hold none.
      const bool skipped = entry.fileName() == QLatin1String("userdata") || entry.fileName() == QLatin1String("libcef_cache");
      if (!skipped) removed += RemoveLeftoversIn(entry.filePath(), staged_name);
    } else if (staged_name.match(entry.fileName()).hasMatch() && RemoveIfAbandoned(entry.filePath())) {
      ++removed;
    }
  }
  return removed;
}

}  // namespace

StagedFile::StagedFile(const QString& target) : target_(target) {
  if (target.isEmpty()) return;
  QByteArray name = QFile::encodeName(target) + ".downloading.XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // mode 0600, never an existing file
  if (fd < 0) return;
  ::flock(fd, LOCK_EX);  // ours alone: the file is new
  fd_ = fd;
  path_ = QFile::decodeName(name);
}

StagedFile::~StagedFile() {
  if (IsCreated() && !committed_) QFile::remove(path_);
  Release();
}

void StagedFile::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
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
    Release();
    return true;
  }
  QFile::remove(path_);
  path_.clear();
  Release();
  return false;
}

int StagedFile::RemoveLeftovers(const QString& root) {
  static const QRegularExpression staged_name(QStringLiteral("\\.downloading\\.[A-Za-z0-9]{6}$"));
  return root.isEmpty() ? 0 : RemoveLeftoversIn(root, staged_name);
}

}  // namespace com::quandrel::veltor::util
