/*
 * Carries out file operations in one of two ways, chosen by InUserData. Paths below the user-data
 * folder are reached through a descriptor of their parent folder and an entry name; other paths
 * use the ordinary Qt or C calls. Operations with two paths take the descriptor way only when both
 * lie inside. Copy is built from Open and Remove, so each of its ends is judged separately.
 */
#include "service/confined_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <cstdio>

#include "app/safe_path.h"
#include "app/virtual_path.h"

namespace com::quandrel::veltor::service {

using util::SafePath;
using util::VirtualPath;

namespace {

// Bounds the memory a copy needs: a 600 KB file passes through in three reads.
constexpr qint64 kCopyChunk = 256 * 1024;

// The folder holding `path` below the user-data folder as a descriptor, with the entry's
// name; closes the descriptor when it goes.
class ConfinedParent {
 public:
  explicit ConfinedParent(const QString& path)
      : fd_(SafePath::OpenParent(VirtualPath::UserDataFolder(), path, &name_)) {}
  ~ConfinedParent() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  ConfinedParent(const ConfinedParent&) = delete;
  ConfinedParent& operator=(const ConfinedParent&) = delete;

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const char* name() const { return name_.constData(); }

 private:
  // Must stay declared before fd_: members are initialised in this order, and the call that yields
  // fd_ writes the name into this one.
  QByteArray name_;
  int fd_;
};

}  // namespace

bool ConfinedFiles::InUserData(const QString& path) {
  const QString folder = VirtualPath::UserDataFolder();
  if (folder.isEmpty()) return false;
  const QString clean = QDir::cleanPath(folder);
  // The added slash keeps a sibling out: with the folder "/d/user", "/d/user2/a" does not match.
  // The folder itself does not count as inside either.
  return QDir::cleanPath(path).startsWith(clean + QLatin1Char('/'));
}

bool ConfinedFiles::Open(QFile& file, const QString& path, QIODevice::OpenMode mode) {
  if (InUserData(path)) return VirtualPath::OpenLocal(file, path, mode);
  file.setFileName(path);
  return file.open(mode);
}

bool ConfinedFiles::Remove(const QString& path) {
  if (!InUserData(path)) return QFile::remove(path);
  const ConfinedParent parent(path);
  // With flags 0, unlinkat refuses a folder.
  return parent.valid() && ::unlinkat(parent.fd(), parent.name(), 0) == 0;
}

bool ConfinedFiles::Move(const QString& from, const QString& to) {
  if (!InUserData(from) || !InUserData(to)) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
  }
  const ConfinedParent source(from);
  const ConfinedParent target(to);
  return source.valid() && target.valid() && ::renameat(source.fd(), source.name(), target.fd(), target.name()) == 0;
}

bool ConfinedFiles::MoveNew(const QString& from, const QString& to) {
  if (!InUserData(from) || !InUserData(to)) return QFile::rename(from, to);
  const ConfinedParent source(from);
  const ConfinedParent target(to);
  // The kernel tests the target and renames in one step, so nothing can appear there in between.
  return source.valid() && target.valid() &&
         ::renameat2(source.fd(), source.name(), target.fd(), target.name(), RENAME_NOREPLACE) == 0;
}

bool ConfinedFiles::RemoveTree(const QString& path) {
  if (!InUserData(path)) return QDir(path).removeRecursively();
  return SafePath::RemoveTree(VirtualPath::UserDataFolder(), path);
}

bool ConfinedFiles::Copy(const QString& from, const QString& to) {
  QFile source;
  QFile copy;
  if (!Open(source, from, QIODevice::ReadOnly)) return false;
  // NewOnly fails on an existing file, and returning here skips the cleanup below, which would
  // delete that file.
  if (!Open(copy, to, QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
  bool copied = true;
  while (copied && !source.atEnd()) {
    const QByteArray chunk = source.read(kCopyChunk);
    // An empty read before the end counts as failure; otherwise the loop could spin forever.
    copied = !chunk.isEmpty() && copy.write(chunk) == chunk.size();
  }
  // Flushing brings out a late write error while the result can still turn to failure.
  copied = copied && copy.flush();
  copy.close();
  if (!copied) Remove(to);
  return copied;
}

}  // namespace com::quandrel::veltor::service
