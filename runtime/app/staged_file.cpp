/*
 * Fills a temporary file beside its target and renames it into place, so a reader of the target
 * finds the old content or the new, not a part. The constructor creates and locks the staged file,
 * Write fills it, Digest reads it back for checking, and Commit renames it; the destructor removes
 * it if it was not committed. The lock lasts while fd_ is open and marks a living writer, and
 * RemoveLeftovers deletes only matching files whose lock it can take.
 */
#include "app/staged_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace com::quandrel::veltor::util {

namespace {

bool SyncToDisk(const QByteArray& native) {
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // fsync covers what was written to the file through other descriptors too, so a fresh read-only
  // one is enough.
  const bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

constexpr char kRandomLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// "<target>.downloading." and six random letters or digits.
QByteArray StagedName(const QByteArray& target) {
  unsigned char random[6] = {};
  if (::getrandom(random, sizeof(random), 0) != static_cast<ssize_t>(sizeof(random))) {
    for (unsigned char& byte : random) byte = static_cast<unsigned char>(std::rand());
  }
  QByteArray name = target + ".downloading.";
  // There are 62 letters and digits, so a byte of 64 picks index 2, "C". Collisions need only be
  // rare, because linkat refuses a name already taken.
  for (unsigned char byte : random) name += kRandomLetters[byte % (sizeof(kRandomLetters) - 1)];
  return name;
}

// Makes the staged file already locked, so that no one can ever see it unlocked while its
// writer lives: an unnamed file, locked, then given its name. Where the file system has no
// unnamed files, it is made by name and locked at once. The open descriptor, or -1.
int CreateLocked(const QByteArray& target, QByteArray* name) {
  const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(target)).absolutePath());
  const int unnamed = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (unnamed >= 0) {
    ::flock(unnamed, LOCK_EX);
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(unnamed);
    for (int attempt = 0; attempt < 100; ++attempt) {
      *name = StagedName(target);
      if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name->constData(), AT_SYMLINK_FOLLOW) == 0) return unnamed;
      // A taken name is worth another try with new letters; another error means naming this way
      // does not work here, and the mkostemp path takes over.
      if (errno != EEXIST) break;
    }
    ::close(unnamed);
  }
  *name = target + ".downloading.XXXXXX";
  const int fd = ::mkostemp(name->data(), O_CLOEXEC);  // mode 0600, never an existing file
  if (fd >= 0) ::flock(fd, LOCK_EX);
  return fd;
}

// The file of a writer that is gone: no one holds it locked.
bool RemoveIfAbandoned(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  // O_NONBLOCK keeps the open from waiting on a pipe that happens to have a matching name.
  const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  bool removed = false;
  struct stat info {};
  // LOCK_NB fails at once while a writer holds its lock. Since flock belongs to the open file and
  // not to the process, this also spares staged files of this same process.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    removed = ::unlink(native.constData()) == 0;
  }
  ::close(fd);
  return removed;
}

int RemoveLeftoversIn(const QString& folder, const QRegularExpression& staged_name) {
  int removed = 0;
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  for (const QFileInfo& entry : entries) {
    // Links are skipped so that the walk stays inside the tree and cannot run in a circle.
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
  QByteArray name;
  const int fd = CreateLocked(QFile::encodeName(target), &name);
  if (fd < 0) return;
  fd_ = fd;
  path_ = QFile::decodeName(name);
}

StagedFile::~StagedFile() {
  // Removal comes before Release so that the file is still locked until its name is gone.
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
  // This second descriptor leaves the flock held through fd_ untouched when it closes. Opening
  // truncates, so a repeated Write replaces the earlier content.
  QFile file(path_);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const bool written = file.write(bytes) == bytes.size() && file.flush();
  file.close();
  // The error is read after close, because closing can still fail.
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
  // Syncing comes before the rename so that the target's name does not point at content that has
  // not reached the disk. The rename replaces an existing target.
  if ((sync == Sync::kNone || SyncToDisk(native)) && std::rename(native.constData(), QFile::encodeName(target_).constData()) == 0) {
    // path_ still holds the staged name, so this flag is what stops the destructor from removing
    // it.
    committed_ = true;
    Release();
    return true;
  }
  // A failed commit discards the staged content too, so another attempt needs a new object; the
  // target keeps its old content.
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
