/*
 * Decides whether a path stays inside a root folder and then reaches it by descriptor, not by its
 * full name. Confine makes the decision; ComponentsBelowRoot splits the accepted path, and
 * OpenFoldersBelowRoot walks the parts with openat, so a link swapped in after the check stops the
 * walk. OpenParent joins these steps, and file opening and tree removal both start from it.
 */
#include "app/safe_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QUrl>

#include "safe_path_component.h"

namespace com::quandrel::veltor::util {
namespace {

constexpr QChar kNul(u'\0');
// Folders nested deeper than this are not removed (the removal recurses once per level).
constexpr int kMaxRemoveDepth = 256;

bool WithinResolved(const QString& resolved_root, const QString& path) {
  if (path.contains(kNul)) return false;
  // An absolute path is tested as given, a relative one below root. Cleaning comes first so that
  // ".." is gone before links are resolved.
  const QString clean = QDir::cleanPath(QDir(resolved_root).absoluteFilePath(path));
  const QString resolved = SafePath::ResolveExisting(clean);
  if (resolved == resolved_root) return true;
  // With root "/r" the prefix is "/r/", so "/rx" does not pass as inside. The root "/" already
  // ends in its separator and must not get a second one.
  const QString prefix = resolved_root.endsWith(QLatin1Char('/')) ? resolved_root : resolved_root + QLatin1Char('/');
  return resolved.startsWith(prefix);
}

// The components of `path` below `root`, as the file system names them; false unless
// Confine accepts the path and it lies below root as written. Root itself has none.
bool ComponentsBelowRoot(const QString& root, const QString& path, QString* clean_root, QList<QByteArray>* parts) {
  const QString confined = SafePath::Confine(root, path);
  if (confined.isEmpty()) return false;
  *clean_root = QDir::cleanPath(QDir(root).absolutePath());
  parts->clear();
  if (confined == *clean_root) return true;
  const QString prefix = clean_root->endsWith(QLatin1Char('/')) ? *clean_root : *clean_root + QLatin1Char('/');
  // Confine also accepts a path that enters root through a link elsewhere. Such a path has no
  // components below root as written, so it is refused here.
  if (!confined.startsWith(prefix)) return false;
  for (const QString& part : confined.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    parts->push_back(QFile::encodeName(part));
  }
  return true;
}

// Root, then the first `count` components, each folder opened relative to the one before
// without following a link; the last folder's descriptor, or -1.
int OpenFoldersBelowRoot(const QString& clean_root, const QList<QByteArray>& parts, int count) {
  // Root itself may be reached through links; O_NOFOLLOW applies only to the parts below it.
  int dir = ::open(QFile::encodeName(clean_root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < count && dir >= 0; ++i) {
    const int next = ::openat(dir, parts.at(i).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir);
    dir = next;
  }
  return dir;
}

// Removes the entry `name` of the folder `dir`: a folder with its content, anything else
// (a link included) as it is.
bool RemoveEntryAt(int dir, const char* name, int depth) {
  const int child = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // The open fails for a file or a link, which is then unlinked by name. A folder that could not
  // be opened ends here too, and unlinkat without AT_REMOVEDIR fails on it, which gives false.
  if (child < 0) return ::unlinkat(dir, name, 0) == 0;
  if (depth >= kMaxRemoveDepth) {
    ::close(child);
    return false;
  }
  // On success the listing owns child and closedir closes it; on failure child is still ours to
  // close.
  DIR* listing = ::fdopendir(child);
  if (listing == nullptr) {
    ::close(child);
    return false;
  }
  bool removed = true;
  while (const dirent* entry = ::readdir(listing)) {
    const QByteArray entry_name(entry->d_name);
    if (entry_name == "." || entry_name == "..") continue;
    // The recursive call stands left of && so that the remaining entries are still removed after
    // one has failed.
    removed = RemoveEntryAt(::dirfd(listing), entry_name.constData(), depth + 1) && removed;
  }
  ::closedir(listing);
  return ::unlinkat(dir, name, AT_REMOVEDIR) == 0 && removed;
}

// WriteOnly alone gives O_WRONLY, O_CREAT and O_TRUNC; ReadWrite gives O_RDWR and O_CREAT and
// keeps the content. A mode that neither reads nor writes gives -1.
int OpenFlagsOf(QIODevice::OpenMode mode) {
  const bool reads = mode & QIODevice::ReadOnly;
  const bool writes = mode & (QIODevice::WriteOnly | QIODevice::Append);
  if (!reads && !writes) return -1;
  int flags = reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
  if (writes && !(mode & QIODevice::ExistingOnly)) flags |= O_CREAT;
  if (mode & QIODevice::NewOnly) flags |= O_CREAT | O_EXCL;
  if (mode & QIODevice::Append) flags |= O_APPEND;
  // As QFile does: writing alone empties the file unless it appends or must be new.
  const bool truncates = writes && !reads && !(mode & (QIODevice::Append | QIODevice::NewOnly));
  if ((mode & QIODevice::Truncate) || truncates) flags |= O_TRUNC;
  return flags;
}

}  // namespace

QString SafePath::ResolveExisting(const QString& clean_path) {
  QString existing = clean_path;
  QString rest;
  // Moves missing components from the end of the path into rest. For "/r/a/b" where only "/r"
  // exists, rest grows to "/b", then "/a/b", and "/r" is what gets resolved.
  while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
    const int slash = existing.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return clean_path;
    rest.prepend(existing.mid(slash));
    existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
  }
  const QString canonical = QFileInfo(existing).canonicalFilePath();
  if (canonical.isEmpty()) return clean_path;
  return QDir::cleanPath(canonical + rest);
}

QString SafePath::Confine(const QString& root, const QString& path) {
  if (root.isEmpty() || path.isEmpty() || root.contains(kNul)) return QString();
  const QString resolved_root = ResolveExisting(QDir::cleanPath(QDir(root).absolutePath()));
  if (!WithinResolved(resolved_root, path)) return QString();
  const QString decoded = QUrl::fromPercentEncoding(path.toUtf8());
  if (decoded != path && !WithinResolved(resolved_root, decoded)) return QString();
  // Links are resolved only for the comparison. The result keeps root as the caller wrote it,
  // which lets ComponentsBelowRoot strip that text again.
  return QDir::cleanPath(QDir(QDir::cleanPath(root)).absoluteFilePath(path));
}

int SafePath::OpenParent(const QString& root, const QString& path, QByteArray* name) {
  QString clean_root;
  QList<QByteArray> parts;
  if (!ComponentsBelowRoot(root, path, &clean_root, &parts) || parts.isEmpty()) return -1;
  // The last component is left unopened because it may not exist yet: for a/b/c the folders a and
  // b are opened and the name is c.
  const int dir = OpenFoldersBelowRoot(clean_root, parts, parts.size() - 1);
  if (dir >= 0 && name != nullptr) *name = parts.last();
  return dir;
}

int SafePath::OpenFile(const QString& root, const QString& path, int flags) {
  QByteArray name;
  const int dir = OpenParent(root, path, &name);
  if (dir < 0) return -1;
  // Not blocking while a pipe waits for its other end; cleared again for a regular file.
  const int fd = ::openat(dir, name.constData(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  ::close(dir);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  // A caller that asked for O_NONBLOCK itself keeps it.
  if (!(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool SafePath::OpenFile(QFile& file, const QString& root, const QString& path, QIODevice::OpenMode mode) {
  const int flags = OpenFlagsOf(mode);
  if (flags < 0) return false;
  const int fd = OpenFile(root, path, flags);
  if (fd < 0) return false;
  // The removed flags have already taken effect in openat, so QFile gets only the access mode for
  // the open descriptor.
  const QIODevice::OpenMode fd_mode = mode & ~(QIODevice::Truncate | QIODevice::NewOnly | QIODevice::ExistingOnly);
  // QFile takes the descriptor over only when this succeeds; after a failure it must be closed
  // here.
  if (file.open(fd, fd_mode, QFileDevice::AutoCloseHandle)) return true;
  ::close(fd);
  return false;
}

bool SafePath::RemoveTree(const QString& root, const QString& path) {
  QByteArray name;
  const int dir = OpenParent(root, path, &name);
  if (dir < 0) return false;
  const bool removed = RemoveEntryAt(dir, name.constData(), 0);
  ::close(dir);
  return removed;
}

bool SafePath::IsSafeComponent(const QString& name) {
  const QByteArray bytes = name.toUtf8();
  return utils::IsSafePathComponent(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace com::quandrel::veltor::util
