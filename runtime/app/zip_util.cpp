#include "app/zip_util.h"

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>

#include "app/private_files.h"
#include "app/safe_path.h"
#include "app/staged_file.h"
#include "app/zip_handles.h"
#include "domain/log_category.h"

namespace com::quandrel::veltor::util {
namespace {

using zip_handles::Archive;
using zip_handles::Entry;
using zip_handles::HasParentComponent;

constexpr int kBufferSize = 1024;

// The local path of an entry, or empty when the name must not be extracted.
QString LocalPathOf(const QString& target, const QString& name) {
  if (name.startsWith(QLatin1Char('/')) || HasParentComponent(name)) return QString();
  return SafePath::Confine(target, name);
}

// Writes an entry into a file of its own beside local and renames it into place once the
// whole entry was read: another process unpacking the same archive into the same folder
// never sees, or moves away, a half-written file. The entry is read to its end, where
// libzip checks its CRC, and must hold exactly the size its directory announces.
bool CopyEntry(zip_t* archive, zip_uint64_t index, zip_uint64_t size, const QString& local, const char* name,
               char* buffer) {
  Entry entry(zip_fopen_index(archive, index, 0));
  if (!entry) {
    VT_LOG(Error) << "zip_fopen_index error";
    return false;
  }
  StagedFile staged(local);
  QFile file(staged.Path());
  if (!staged.IsCreated() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    VT_LOG(Error) << "zip create file error" << name;
    return false;
  }
  zip_uint64_t copied = 0;
  for (zip_int64_t read = zip_fread(entry.get(), buffer, kBufferSize); read != 0;
       read = zip_fread(entry.get(), buffer, kBufferSize)) {
    if (read < 0 || (copied += static_cast<zip_uint64_t>(read)) > size) {
      VT_LOG(Error) << "zip read entry error" << name;
      return false;
    }
    if (file.write(buffer, read) != read) {
      VT_LOG(Error) << "zip write file error" << name;
      return false;
    }
  }
  file.close();
  // An archive may hold many small files: flushing each one to disk would cost more than
  // unpacking it again after a crash.
  if (copied != size || file.error() != QFileDevice::NoError || !staged.Commit(StagedFile::Sync::kNone)) {
    VT_LOG(Error) << "zip write file error" << name;
    return false;
  }
  return true;
}

bool ExtractEntry(zip_t* archive, zip_uint64_t index, const QString& target, char* buffer) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
    VT_LOG(Error) << "zip_stat_index error";
    return false;
  }
  const QString name = QString::fromUtf8(stat.name);
  if (name.isEmpty()) return true;
  const QString local = LocalPathOf(target, name);
  if (local.isEmpty()) {
    VT_LOG(Error) << "zip entry refused" << stat.name;
    return false;
  }
  if (name.endsWith(QLatin1Char('/'))) return PrivateFiles::MakePath(local);
  if (!PrivateFiles::MakePath(QFileInfo(local).path())) {
    VT_LOG(Error) << "zip create folder error" << stat.name;
    return false;
  }
  const zip_uint64_t size = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
  return CopyEntry(archive, index, size, local, stat.name, buffer);
}

// Whether the archive stays within the limits, judged by its central directory.
bool WithinLimits(zip_t* archive, zip_int64_t count, const ZipUtil::Limits& limits) {
  if (limits.max_entries > 0 && count > limits.max_entries) {
    VT_LOG(Error) << "zip too many entries" << count;
    return false;
  }
  if (limits.max_total_bytes <= 0) return true;
  zip_uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0) continue;
    if ((stat.valid & ZIP_STAT_SIZE) == 0) continue;
    total += stat.size;
    if (total > static_cast<zip_uint64_t>(limits.max_total_bytes)) {
      VT_LOG(Error) << "zip too large";
      return false;
    }
  }
  return true;
}

}  // namespace

bool ZipUtil::Unzip(const QString& archive_path, const QString& target, const QString& password) {
  return Unzip(archive_path, target, password, Limits());
}

bool ZipUtil::Unzip(const QString& archive_path, const QString& target, const QString& password,
                    const Limits& limits) {
  char buffer[kBufferSize];
  Archive archive = zip_handles::OpenArchive(archive_path);
  if (!archive) return false;
  if (!password.isEmpty() && zip_set_default_password(archive.get(), password.toUtf8().constData()) != 0) {
    VT_LOG(Error) << "zip_set_default_password error:";
    return false;
  }
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (!WithinLimits(archive.get(), count, limits)) return false;
  for (zip_int64_t i = 0; i < count; ++i) {
    if (!ExtractEntry(archive.get(), static_cast<zip_uint64_t>(i), target, buffer)) return false;
  }
  return true;
}

}  // namespace com::quandrel::veltor::util
