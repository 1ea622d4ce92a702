/*
 * Ties each stored package to a SHA-256 digest in the settings and keeps one process-wide set of
 * the paths already dealt with. Remember hashes a freshly stored file, writes its record and marks
 * the path; Check answers from the set when it can and otherwise hashes the file and compares. A
 * mismatch takes away both file and record, so the next Remember for that path starts afresh. The
 * set has its own mutex; the records go through SettingsRepository.
 */
#include "storage/stored_packages.h"

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <mutex>

#include "app/veltor_service.h"
#include "domain/log_category.h"
#include "storage/settings_repository.h"

namespace com::quandrel::veltor::service {

namespace {

// The files checked (or stored) in this run.
struct Checked {
  std::mutex mutex;
  QSet<QString> paths;
};

Checked& TheChecked() {
  static Checked checked;
  return checked;
}

void MarkChecked(const QString& path, bool checked) {
  Checked& all = TheChecked();
  std::lock_guard<std::mutex> lock(all.mutex);
  if (checked) {
    all.paths.insert(path);
  } else {
    all.paths.remove(path);
  }
}

bool WasChecked(const QString& path) {
  Checked& all = TheChecked();
  std::lock_guard<std::mutex> lock(all.mutex);
  return all.paths.contains(path);
}

QString Scope() { return VelTorService::GetInstance().GetConfig().domain_md5_; }

// The path is cleaned and made relative to the data root, so the record does not depend on where
// that root lies: with root /data, "/data/a/../b.pkg" gives "package_digest:b.pkg".
QString RecordKey(const QString& path) {
  const QString root = VelTorService::GetInstance().GetConfig().data_root_;
  return QStringLiteral("package_digest:") + QDir(root).relativeFilePath(QDir::cleanPath(path));
}

// Which file lies at a path: another runtime storing the package anew renames a new file
// over it, which then is not the one found damaged.
struct Identity {
  bool found = false;
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity& other) const {
    return found == other.found && device == other.device && inode == other.inode;
  }
};

Identity IdentityOf(const QString& path) {
  struct stat info {};
  // lstat describes a symbolic link itself, not its target, which matches RemoveEntry: that
  // removes the link too.
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return {};
  return {true, info.st_dev, info.st_ino};
}

// A folder in a package's place goes too: nothing could be stored over it.
bool RemoveEntry(const QString& path) {
  // isDir follows links, so the second test keeps the recursive removal out of a linked folder.
  if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink()) return QDir(path).removeRecursively();
  return QFile::remove(path);
}

}  // namespace

QString StoredPackages::DigestOf(const QString& path) {
  QFile file(path);
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return QString();
  QCryptographicHash hash(QCryptographicHash::Sha256);
  // An empty file still has a 64-character digest, so an empty result can only mean failure.
  if (!hash.addData(&file) || file.error() != QFileDevice::NoError) return QString();
  return QString::fromLatin1(hash.result().toHex());
}

void StoredPackages::Remember(const QString& path) {
  const QString digest = DigestOf(path);
  // The record is written before the digest is tested, so an unreadable file replaces an older
  // record with an empty one.
  if (!SettingsRepository::SetByAppstore(Scope(), RecordKey(path), digest) || digest.isEmpty()) {
    VT_LOG(Error).noquote() << "stored package without a usable record:" << path;
    MarkChecked(path, false);
    return;
  }
  MarkChecked(path, true);
}

bool StoredPackages::Check(const QString& path) {
  if (path.isEmpty()) return false;
  if (WasChecked(path)) return QFileInfo::exists(path);
  const Identity checked = IdentityOf(path);
  if (!checked.found) return false;
  const QString recorded = SettingsRepository::GetByAppstore(Scope(), RecordKey(path));
  const QString digest = DigestOf(path);
  // Without the first test, a missing record and an unreadable file would both give empty strings
  // and compare equal.
  if (!recorded.isEmpty() && digest == recorded) {
    MarkChecked(path, true);
    return true;
  }
  const char* reason = recorded.isEmpty() ? "no digest was recorded for it"
                       : digest.isEmpty() ? "it cannot be read"
                                          : "its digest is not the recorded one";
  // Only the file that failed goes, never one stored over it meanwhile.
  if (!(IdentityOf(path) == checked)) return false;
  const bool removed = RemoveEntry(path);
  // The record goes even when the file could not be removed, so the next Check still fails.
  SettingsRepository::DeleteByAppstore(Scope(), RecordKey(path));
  VT_LOG(Warning).noquote() << "stored package failed its check (" << reason << "),"
                            << (removed ? "removed to be fetched again:" : "and cannot be removed:") << path;
  return false;
}

}  // namespace com::quandrel::veltor::service
