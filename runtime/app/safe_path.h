#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace com::quandrel::veltor::util {

// The one place that decides whether a path taken from outside (applets, pages, servers,
// hosts) may be used. Every component that turns such text into a file path calls it.
class SafePath {
 public:
  // The cleaned path when it lies inside root (root itself included), else an empty text.
  // Relative paths are taken relative to root. The path must hold no NUL character, and
  // its percent-decoded form must stay inside root too, so encoded ".." cannot escape
  // through a later decoding. Existing parts are canonicalised, so a symbolic link that
  // leads out of root is refused; the comparison uses root with a trailing separator.
  static QString Confine(const QString& root, const QString& path);
  static bool IsInside(const QString& root, const QString& path) { return !Confine(root, path).isEmpty(); }

  // Access to a path that Confine accepts for root and that lies below root as written,
  // without following a symbolic link anywhere below root: every folder on the way is
  // opened relative to the one before it with O_NOFOLLOW, and so is the last component. A
  // path checked first and opened later by name would follow a link swapped in between;
  // these refuse it. Links inside root are refused too: the runtime never makes any.
  //
  // An open descriptor of a regular file (open(2) flags; O_CREAT makes the file 0600), or
  // -1. Folders, pipes and devices are refused without blocking.
  static int OpenFile(const QString& root, const QString& path, int flags);
  // The same into `file`, which then owns the descriptor (its file name stays empty). The
  // mode means what it means to QFile::open; a mode that writes creates a missing file.
  static bool OpenFile(QFile& file, const QString& root, const QString& path, QIODevice::OpenMode mode);
  // A descriptor of the folder that holds path, reached the same way, with the last
  // component's name in *name (the caller owns the descriptor); -1 when a folder on the way
  // is missing, is a link or is no folder, and for root itself.
  static int OpenParent(const QString& root, const QString& path, QByteArray* name);
  // Removes the folder at path with everything in it, never leaving it through a link (a
  // link inside is removed as a link). False when something could not be removed.
  static bool RemoveTree(const QString& root, const QString& path);

  // True for a name that is exactly one path component, by the rule both programs share
  // (utils::IsSafePathComponent): not empty, not "." or "..", at most 255 bytes, without
  // "/", "\", NUL or another control character. Ids, identify values, package names and
  // versions that name folders or files must pass it.
  static bool IsSafeComponent(const QString& name);

  // The path with symbolic links resolved for the part that exists on disk; the rest is
  // appended as given. Input must be clean and absolute.
  static QString ResolveExisting(const QString& clean_path);
};

}  // namespace com::quandrel::veltor::util
