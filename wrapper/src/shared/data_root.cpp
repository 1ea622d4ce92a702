/*
 * Chooses the data folder from the environment and asks the password database only when neither
 * variable holds an absolute path. Nothing is cached, so a changed environment changes the next
 * result.
 */
#include "data_root.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace com::quandrel::veltor::utils {
namespace {

// Only absolute values count: a relative XDG_DATA_HOME is invalid by the base-directory rules.
const char* AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  return (value != nullptr && value[0] == '/') ? value : nullptr;
}

std::string PasswdHome() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when there is no fixed limit, hence the fallback size.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  // A user without an entry gives return code 0 and a null result, so both are tested.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr ||
      result->pw_dir == nullptr) {
    return {};
  }
  // pw_dir points into the local buffer, so the text is copied out here.
  return result->pw_dir;
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string DataRoot() {
  if (const char* xdg = AbsoluteEnv("XDG_DATA_HOME")) {
    return WithoutTrailingSlash(xdg) + "/VelTor";
  }
  if (const char* home = AbsoluteEnv("HOME")) {
    return WithoutTrailingSlash(home) + "/.local/share/VelTor";
  }
  return WithoutTrailingSlash(PasswdHome()) + "/.local/share/VelTor";
}

}  // namespace com::quandrel::veltor::utils
