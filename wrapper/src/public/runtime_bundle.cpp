/*
 * Picks the runtime bundle by asking stat about a first choice and then a fallback, and takes the
 * first that is a folder. What the folder contains is not looked at, and bundle_path is written
 * only on success.
 */
#include "runtime_bundle.h"

#include <sys/stat.h>

#include "veltor_api.h"
#include "wrapper_log.h"

namespace com::quandrel::veltor::wrapper {
namespace {

enum class PathKind { kMissing, kFolder, kOther };

PathKind KindOf(const std::string& path) {
  struct stat status {};
  // Any failure of stat counts as missing, a path that may not be searched included. Links are
  // followed, so a link to a folder is a folder.
  if (::stat(path.c_str(), &status) != 0) return PathKind::kMissing;
  return S_ISDIR(status.st_mode) ? PathKind::kFolder : PathKind::kOther;
}

}  // namespace

int FindRuntimeBundle(const std::string& configured, const std::string& working_folder, std::string& bundle_path) {
  const std::string first = configured.empty() ? working_folder + "/zov.app" : configured;
  const std::string fallback = working_folder + "/VelTor.app";
  const PathKind kind = KindOf(first);
  if (kind == PathKind::kFolder) {
    bundle_path = first;
    return VELTOR_OK;
  }
  // Only a configured path stops here. A plain file named zov.app in the working folder still
  // falls through to VelTor.app.
  if (kind == PathKind::kOther && !configured.empty()) {
    logger::Error("StartApplet exe_path {} is a file, not the runtime bundle: exe_path names the bundle folder, "
                  "the one that holds Contents/MacOS/VelTor",
                  configured);
    return VELTOR_ERROR_EXE_NOT_FOUND;
  }
  if (KindOf(fallback) == PathKind::kFolder) {
    if (!configured.empty()) logger::Warn("StartApplet exe_path {} not found, using {}", configured, fallback);
    bundle_path = fallback;
    return VELTOR_OK;
  }
  if (configured.empty()) {
    logger::Error("{} not found (no exe_path is set; {} was looked for first)", fallback, first);
  } else {
    logger::Error("{} not found (the fallback for exe_path {}, which does not exist)", fallback, configured);
  }
  return VELTOR_ERROR_EXE_NOT_FOUND;
}

}  // namespace com::quandrel::veltor::wrapper
