#pragma once

#include <QString>
#include <nlohmann/json.hpp>

namespace com::quandrel::veltor::service {

// The stats object of the file API, from POSIX stat on a local path (links followed):
// {"mode": the 16-bit mode word, "size", "lastAccessedTime", "lastModifiedTime" (whole
// seconds since 1970)}.
class FileStats {
 public:
  // False when the path cannot be examined.
  static bool Of(const QString& local_path, nlohmann::json* stats);
};

}  // namespace com::quandrel::veltor::service
