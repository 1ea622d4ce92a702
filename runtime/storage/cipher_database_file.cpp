#include "storage/cipher_database_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <thread>

#include "app/damaged_file.h"
#include "sqlcipher/sqlite3.h"
#include "storage/cipher_sql_driver.h"

namespace com::quandrel::veltor::util {

namespace {

constexpr auto kLockBound = std::chrono::seconds(10);

bool AccessDenied(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// An exclusive lock on the database's folder while it is repaired, given up at the bound.
class FolderLock {
 public:
  explicit FolderLock(const QString& folder) : fd_(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    const auto end = std::chrono::steady_clock::now() + kLockBound;
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= end) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing gives the lock up
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

// SQLite's result of opening `path` with `key` and reading its schema; the connection goes
// again at once.
int Probe(const QByteArray& path, const QByteArray& key) {
  sqlite3* handle = nullptr;
  const int code = CipherSqlDriver::OpenKeyed(path, key, &handle);
  if (handle != nullptr) sqlite3_close_v2(handle);
  return code;
}

// A new database under `key`, its first page written at once: a connection that keys an
// empty file chooses a salt of its own, so the file must carry one before anyone else opens it.
bool MakeEmpty(const QByteArray& path, const QByteArray& key) {
  sqlite3* handle = nullptr;
  int code = CipherSqlDriver::OpenKeyed(path, key, &handle);
  if (code == SQLITE_OK) code = sqlite3_exec(handle, "PRAGMA user_version = 0;", nullptr, nullptr, nullptr);
  if (handle != nullptr) sqlite3_close_v2(handle);
  return code == SQLITE_OK;
}

}  // namespace

CipherDatabaseFile::Fault CipherDatabaseFile::Classify(int code, const QString& path) {
  switch (code & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return Fault::kDamaged;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return Fault::kBusy;
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
      break;
    default:
      return Fault::kOther;
  }
  const QByteArray native = QFile::encodeName(path);
  struct stat info {};
  if (::lstat(native.constData(), &info) != 0) {
    // No file yet: it cannot be made in the folder.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    return ::access(folder.constData(), W_OK | X_OK) != 0 && AccessDenied(errno) ? Fault::kDenied : Fault::kOther;
  }
  // A folder or anything else in the database's place is no database.
  if (!S_ISREG(info.st_mode)) return Fault::kDamaged;
  const int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return Fault::kOther;
  }
  return AccessDenied(errno) ? Fault::kDenied : Fault::kOther;
}

bool CipherDatabaseFile::Rebuild(const QString& path, const QString& key, QString* aside) {
  aside->clear();
  const FolderLock lock(QFileInfo(path).absolutePath());
  if (!lock.held()) return false;
  const QByteArray native = QFile::encodeName(path);
  const QByteArray key_bytes = key.toUtf8();
  // Another runtime may have repaired it while this one waited for the lock.
  const int code = Probe(native, key_bytes);
  if (code == SQLITE_OK) return true;
  if (Classify(code, path) != Fault::kDamaged) return false;
  *aside = DamagedFile::SetAside(path);
  if (aside->isEmpty()) return false;
  // The log and the journal belong to the file set aside; the shared-memory index is
  // rebuilt from the log by whoever opens it.
  for (const char* suffix : {"-wal", "-journal"}) {
    if (QFileInfo::exists(path + QLatin1String(suffix))) DamagedFile::SetAside(path + QLatin1String(suffix));
  }
  QFile::remove(path + QStringLiteral("-shm"));
  return MakeEmpty(native, key_bytes);
}

}  // namespace com::quandrel::veltor::util
