#pragma once

#include <QString>

namespace com::quandrel::veltor::util {

// The database file when it does not open: why not, and, for a file that is damaged, setting
// it aside and putting a new database in its place. Part of the SQLCipher seam (only the
// driver's files touch SQLite).
class CipherDatabaseFile {
 public:
  enum class Fault {
    kDamaged,  // no database under the key (garbage, cut short, another key) or no file in its place
    kDenied,   // a file or folder the process may not read and write
    kBusy,     // locked by another connection: it opens once that is done
    kOther,    // anything else (the disk, memory): worth another try
  };

  // Why an open of `path` ended with SQLite's result `code`.
  static Fault Classify(int code, const QString& path);

  // For a database found damaged: under a lock on its folder (so that runtimes starting at
  // the same moment do it once), when the file still does not open with `key`, it is set
  // aside under a ".damaged-" name (with its write-ahead log and journal) and a new, empty
  // database keyed with `key` takes its place. True when the file at `path` opens now; the
  // name it was set aside under (empty when another runtime had already done it) goes to
  // `aside`.
  static bool Rebuild(const QString& path, const QString& key, QString* aside);
};

}  // namespace com::quandrel::veltor::util
