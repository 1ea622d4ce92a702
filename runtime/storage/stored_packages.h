#pragma once

#include <QString>

namespace com::quandrel::veltor::service {

// The package files the runtime keeps (base libraries, applet packages and sub-packages) are
// checked when they are taken from the store, not only when they were downloaded: a packed
// package is stored decompressed, so the digest the server publishes no longer describes the
// file, and a file can be changed, cut short or emptied between two starts. When a package
// is stored, the SHA-256 digest of the file is recorded (settings, under the server's scope,
// key "package_digest:" and the file's path below the data root); the first time a run takes
// the package from the store the file must still have it. One that does not (or that has no
// record, or cannot be read) is removed and logged, so that it counts as missing and is
// fetched again. Main thread (the records are in the database).
class StoredPackages {
 public:
  // Records the digest of the package file just stored at `path`; the file counts as checked
  // for the rest of the run. A file that cannot be read is recorded as nothing (and so fails
  // its next check).
  static void Remember(const QString& path);
  // Whether the package file at `path` is there and whole: read and compared with its record
  // the first time in a run, after that only looked for. A file that fails is removed.
  static bool Check(const QString& path);
  // The lower-case hexadecimal SHA-256 digest of a regular file; empty when it is none or
  // cannot be read whole.
  static QString DigestOf(const QString& path);
};

}  // namespace com::quandrel::veltor::service
