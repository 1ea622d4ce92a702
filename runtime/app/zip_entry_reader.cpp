/*
 * Lists, checks and reads zip entries in place; List, Verify and Read each open the archive anew
 * and close it on return. List walks the directory, and is where the limits and the refusal of
 * names apply, so it comes first for an archive not yet checked. Verify and Read find an entry
 * through FindFile and stream it through a fixed buffer. EntryName turns a script's path into the
 * stored form that this lookup expects. Results reach the caller's out parameters only on success.
 */
#include "app/zip_entry_reader.h"

#include <zip.h>

#include <QDir>

#include <algorithm>
#include <memory>

#include "app/zip_handles.h"
#include "domain/log_category.h"

namespace com::quandrel::veltor::util {
namespace {

constexpr int64_t kReadBufferSize = 16384;

using zip_handles::Archive;
using File = zip_handles::Entry;
using zip_handles::HasParentComponent;

// The index and announced size of a file entry (not a folder); false when there is none.
bool FindFile(zip_t* archive, const QString& name, zip_uint64_t* index, zip_uint64_t* size) {
  if (name.isEmpty() || name.endsWith(QLatin1Char('/'))) return false;
  // Flags of 0 compare the full stored name, case included: "a.txt" finds neither "A.txt" nor
  // "d/a.txt".
  const zip_int64_t found = zip_name_locate(archive, name.toUtf8().constData(), 0);
  if (found < 0) return false;
  zip_stat_t stat;
  zip_stat_init(&stat);
  // An entry without an announced size counts as not found, since Verify and Read use that size as
  // their bound.
  if (zip_stat_index(archive, zip_uint64_t(found), 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) return false;
  *index = zip_uint64_t(found);
  *size = stat.size;
  return true;
}

}  // namespace

QString ZipEntryReader::EntryName(const QString& path) {
  if (path.contains(QChar(0))) return QString();
  // "./d/a.bin", "/d/a.bin" and "d/x/../a.bin" name d/a.bin; a path that climbs out names none.
  QString name = QDir::cleanPath(path);
  while (name.startsWith(QLatin1Char('/'))) name.remove(0, 1);
  // cleanPath keeps a ".." it cannot resolve: "a/../../b" becomes "../b" and is refused here.
  if (name.isEmpty() || name == QLatin1String(".") || HasParentComponent(name)) return QString();
  return name;
}

bool ZipEntryReader::List(const QString& archive_path, const ZipUtil::Limits& limits, std::vector<Entry>* entries) {
  Archive archive = zip_handles::OpenArchive(archive_path);
  if (!archive) return false;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (limits.max_entries > 0 && count > limits.max_entries) {
    VT_LOG(Error) << "zip too many entries" << count;
    return false;
  }
  int64_t total = 0;
  // Filled aside, so a refusal halfway leaves the caller's vector as it was.
  std::vector<Entry> listed;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), zip_uint64_t(i), 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
      VT_LOG(Error) << "zip_stat_index error";
      return false;
    }
    const QString name = QString::fromUtf8(stat.name);
    if (name.isEmpty()) continue;
    // The same names unpacking refuses: the archive is not one an applet may read.
    if (name.startsWith(QLatin1Char('/')) || HasParentComponent(name)) {
      VT_LOG(Error) << "zip entry refused" << stat.name;
      return false;
    }
    // An entry that announces no size is listed with 0 and adds nothing to the total.
    const int64_t size = (stat.valid & ZIP_STAT_SIZE) != 0 ? int64_t(std::min<zip_uint64_t>(stat.size, INT64_MAX)) : 0;
    total += size;
    if (limits.max_total_bytes > 0 && (size > limits.max_total_bytes || total > limits.max_total_bytes)) {
      VT_LOG(Error) << "zip too large";
      return false;
    }
    listed.push_back(Entry{name, size, name.endsWith(QLatin1Char('/'))});
  }
  *entries = std::move(listed);
  return true;
}

bool ZipEntryReader::Verify(const QString& archive_path, const QStringList& names) {
  Archive archive = zip_handles::OpenArchive(archive_path);
  if (!archive) return false;
  char buffer[kReadBufferSize];
  for (const QString& name : names) {
    zip_uint64_t index = 0;
    zip_uint64_t size = 0;
    // One name that is not found fails the whole call; an empty list passes once the archive
    // opens.
    if (!FindFile(archive.get(), name, &index, &size)) return false;
    // Declared after the archive, so it is destroyed first: the entry must be closed before its
    // archive is discarded.
    File file(zip_fopen_index(archive.get(), index, 0));
    if (!file) return false;
    zip_uint64_t read_total = 0;
    // Read to the end, where libzip checks the checksum; never past the announced size.
    for (zip_int64_t read = zip_fread(file.get(), buffer, sizeof buffer); read != 0;
         read = zip_fread(file.get(), buffer, sizeof buffer)) {
      // Adds before comparing, so with an announced 100 bytes the chunk that brings the total to
      // 101 fails at once.
      if (read < 0 || (read_total += zip_uint64_t(read)) > size) {
        VT_LOG(Error) << "zip read entry error" << name;
        return false;
      }
    }
    // Catches the opposite case, an entry that ends early without a read error.
    if (read_total != size) return false;
  }
  return true;
}

bool ZipEntryReader::Read(const QString& archive_path, const QString& name, int64_t start, int64_t length,
                          QByteArray* out) {
  Archive archive = zip_handles::OpenArchive(archive_path);
  zip_uint64_t index = 0;
  zip_uint64_t size = 0;
  // The archive is tested before FindFile uses it; the order of these conditions matters.
  if (!archive || start < 0 || length < 0 || !FindFile(archive.get(), name, &index, &size)) return false;
  File file(zip_fopen_index(archive.get(), index, 0));
  if (!file) return false;
  // The end of the range, cut at the entry's size: size 100, start 90, length 50 gives 100, so ten
  // bytes. The comparison with INT64_MAX - start keeps start + length from overflowing. A start
  // beyond the size yields an empty result and true.
  const int64_t end = std::min<int64_t>(int64_t(std::min<zip_uint64_t>(size, INT64_MAX)),
                                        length > INT64_MAX - start ? INT64_MAX : start + length);
  QByteArray bytes;
  char buffer[kReadBufferSize];
  // Compressed entries can only be read from their start: the bytes before the range are
  // read and dropped, the range kept, nothing read past it.
  for (int64_t at = 0; at < end;) {
    const zip_int64_t read = zip_fread(file.get(), buffer, zip_uint64_t(std::min<int64_t>(kReadBufferSize, end - at)));
    if (read < 0) return false;
    if (read == 0) break;
    // How much of this chunk lies before the range. For start 20000 and length 10, a full first
    // chunk of 16384 is dropped; the next read asks for 3626 bytes, skips 3616 and keeps 10.
    const int64_t from = std::max<int64_t>(start - at, 0);
    if (from < read) bytes.append(buffer + from, int(read - from));
    at += read;
  }
  *out = bytes;
  return true;
}

}  // namespace com::quandrel::veltor::util
