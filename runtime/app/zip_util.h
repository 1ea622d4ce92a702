#pragma once

#include <QString>

namespace com::quandrel::veltor::util {

// Unpacks whole zip archives (libzip) into a folder of the local disk.
class ZipUtil {
 public:
  // Caps for archives from untrusted hands; 0 means no cap.
  struct Limits {
    long long max_total_bytes = 0;  // sum of the entries' uncompressed sizes
    long long max_entries = 0;
  };

  // True when every entry was extracted; false at the first failure (entries already
  // written stay). An empty password sets none. Entry names that are absolute, hold a ".."
  // component or would land outside the target folder are refused, and an output file that
  // cannot be created or fully written fails the extraction, as does an entry whose CRC or
  // size does not match its directory. Each file is written under a name of its own and
  // renamed into place once whole, so a file never appears half-written. Folders are
  // created 0700 and files 0600; every file entry becomes a regular file.
  static bool Unzip(const QString& archive, const QString& target, const QString& password);
  // The same, refused before anything is written when the archive has more entries, or
  // announces more bytes, than the limits allow.
  static bool Unzip(const QString& archive, const QString& target, const QString& password, const Limits& limits);
};

}  // namespace com::quandrel::veltor::util
