#pragma once

#include <zip.h>

#include <QString>
#include <QStringList>

#include <memory>

#include "domain/log_category.h"

namespace com::quandrel::veltor::util::zip_handles {

// libzip's archives and entries, closed with their owner. An archive is only ever read, so
// closing it discards rather than writes.
struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

inline Archive OpenArchive(const QString& path) {
  int error = 0;
  Archive archive(zip_open(path.toUtf8().constData(), ZIP_RDONLY, &error));
  if (!archive) VT_LOG(Error) << "zip_open error" << error;
  return archive;
}

// An entry name that climbs out of where it is unpacked or read.
inline bool HasParentComponent(const QString& name) {
  for (const QString& part : name.split(QLatin1Char('/'))) {
    if (part == QLatin1String("..")) return true;
  }
  return false;
}

}  // namespace com::quandrel::veltor::util::zip_handles
