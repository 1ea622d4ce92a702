/*
 * Asks the operating system for a file's mode, size and times, and fills the caller's JSON object
 * only when that call succeeds.
 */
#include "service/file_stats.h"

#include <sys/stat.h>

#include <QFile>
#include <cstdint>

namespace com::quandrel::veltor::service {

bool FileStats::Of(const QString& local_path, nlohmann::json* stats) {
  // A zero character would end the C string early, and stat would then examine a different,
  // shorter path.
  if (local_path.isEmpty() || local_path.contains(QChar(0))) return false;
  struct stat info {};
  if (::stat(QFile::encodeName(local_path).constData(), &info) != 0) return false;
  *stats = nlohmann::json{{"mode", static_cast<uint32_t>(info.st_mode & 0xffff)},
                          {"size", static_cast<int64_t>(info.st_size)},
                          {"lastAccessedTime", static_cast<int64_t>(info.st_atime)},
                          {"lastModifiedTime", static_cast<int64_t>(info.st_mtime)}};
  return true;
}

}  // namespace com::quandrel::veltor::service
