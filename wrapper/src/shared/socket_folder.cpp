#include "socket_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace com::quandrel::veltor::platform {

std::string SocketUserName() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  const uid_t uid = ::getuid();
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
      result->pw_name != nullptr && result->pw_name[0] != '\0') {
    return result->pw_name;
  }
  return std::to_string(uid);
}

std::string PrimarySocketFolder() { return "/tmp/veltor." + SocketUserName() + ".socks"; }

std::string FallbackSocketFolder() {
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (runtime_dir == nullptr || runtime_dir[0] != '/') return {};
  return std::string(runtime_dir) + "/veltor.socks";
}

bool IsPrivateFolder(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

bool EnsurePrivateFolder(const std::string& path) {
  if (path.empty()) return false;
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return IsPrivateFolder(path);
}

std::string SelectSocketFolder(const std::string& primary, const std::string& fallback) {
  if (EnsurePrivateFolder(primary)) return primary;
  if (EnsurePrivateFolder(fallback)) return fallback;
  return {};
}

}  // namespace com::quandrel::veltor::platform
