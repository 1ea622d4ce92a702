/*
 * Creates a path level by level from the left, because mkdir fails when the parent is missing.
 */
#include "create_directories.h"

#include <sys/stat.h>

#include <cerrno>

namespace com::quandrel::veltor::logger {
namespace {

bool MakeOneLevel(const std::string& path) {
  return path.empty() || ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

bool CreateDirectories(const std::string& path) {
  // For /a/b this makes the empty text, which succeeds, and /a.
  for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    if (!MakeOneLevel(path.substr(0, slash))) return false;
  }
  return MakeOneLevel(path);
}

}  // namespace com::quandrel::veltor::logger
