#pragma once

#include <cstdint>
#include <string>

namespace com::quandrel::veltor::service {

// One entry of the file service's descriptor table. No file stays open between calls: the
// entry names a file, and each descriptor call opens it, works on it and closes it again.
struct OpenFile {
  int32_t fd = 0;
  std::string path;  // the local path (UTF-8) the virtual path mapped to at open
  int64_t position = 0;
  bool readable = false;
  bool writable = false;
  bool create = false;
  bool truncate = false;
  bool exclusive = false;
  bool sync = false;

  // The flags and start position of an open-flag text ("r", "r+", "w", "wx", "w+", "wx+", "a",
  // "ax", "a+", "ax+", "as", "as+"; any other text reads only). `size` is the file's size now,
  // where the appending flags start.
  static OpenFile FromFlag(const std::string& flag, int64_t size);
};

}  // namespace com::quandrel::veltor::service
