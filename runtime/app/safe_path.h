#pragma once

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
