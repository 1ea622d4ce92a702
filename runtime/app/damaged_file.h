#pragma once

#include <QString>

namespace com::quandrel::veltor::util {

// A stored file that cannot be read back is kept, never overwritten or dropped: it is moved
// aside, beside where it was, under its name followed by ".damaged-" and the moment
// ("yyyyMMdd-hhmmss", with "-2", "-3", ... when that name is taken), so that a new file can
// take its place and the old one can still be looked at.
class DamagedFile {
 public:
  // Moves `path` (a file or a folder) aside; the name it now has, or empty when it could not
  // be moved (logged). Nothing is written over an existing name.
  static QString SetAside(const QString& path);
};

}  // namespace com::quandrel::veltor::util
