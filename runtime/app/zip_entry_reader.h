#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "app/zip_util.h"

namespace com::quandrel::veltor::util {

// Reads single files of a zip archive where it lies, without unpacking it anywhere: its
// listing, whether a file reads whole, and a byte range of one file. For archives from
// untrusted hands: an archive beyond the limits, or holding a name that is absolute or
// climbs out with "..", is refused as a whole, and a file never yields more than its
// directory announces.
class ZipEntryReader {
 public:
  struct Entry {
    QString name;       // as stored, "/"-separated; folders end with "/"
    int64_t size = 0;   // announced uncompressed size
    bool folder = false;
  };

  // Every entry of the archive, in its order; false when it cannot be opened or is refused.
  static bool List(const QString& archive, const ZipUtil::Limits& limits, std::vector<Entry>* entries);
  // Reads each named file entry to its end (nothing is kept): true when every one yields
  // exactly its announced size and its checksum matches.
  static bool Verify(const QString& archive, const QStringList& names);
  // Up to `length` bytes of the file entry from `start` on (fewer when it ends first);
  // false when there is no such file entry or it cannot be read that far.
  static bool Read(const QString& archive, const QString& name, int64_t start, int64_t length, QByteArray* out);
  // The entry name an applet's path names ("/a.txt", "./a.txt" and "a.txt" alike, with "."
  // and ".." resolved); empty when the path is empty or climbs out.
  static QString EntryName(const QString& path);
};

}  // namespace com::quandrel::veltor::util
