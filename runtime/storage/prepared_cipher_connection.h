#pragma once

#include <QString>

struct sqlite3;

namespace com::quandrel::veltor::util {

// An encrypted database connection opened ahead of need on a thread of its own, so that
// deriving the key from the password (the slow part of an open) overlaps the program's other
// start-up work. The driver adopts it when it is asked to open the same file with the same
// password; otherwise it opens as always. One connection at a time; main thread for Take.
class PreparedCipherConnection {
 public:
  // Starts opening `path` keyed with `password`; nothing is started for a missing or empty
  // file, which the driver then opens (and creates owner-only) itself.
  static void Start(const QString& path, const QString& password);
  // Waits for the connection started for exactly (path, password) and hands it over: null
  // when none was started for them or it could not be opened (the caller then opens itself
  // and reports the error).
  static sqlite3* Take(const QString& path, const QString& password);
};

}  // namespace com::quandrel::veltor::util
