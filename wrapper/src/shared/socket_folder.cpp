/*
 * Chooses a private folder for a host's socket and clears away what dead hosts left behind.
 * Selection tries the runtime folder first and falls back to one made by mkdtemp; both ways end in
 * IsPrivateFolder, which judges the entry itself and not a link's target. Cleaning goes through
 * the temporary base, keeps to names built from the user name, and removes a socket only when its
 * process id, its file type and a trial connect all agree. Nothing is remembered between calls.
 */
#include "socket_folder.h"

#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace com::quandrel::veltor::platform {
namespace {

constexpr char kSocketSuffix[] = ".sock";
constexpr std::size_t kRandomPart = 6;  // what mkdtemp puts in place of "XXXXXX"
constexpr std::time_t kUnusedFolderSeconds = 60;

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// The process id a socket is named after ("<pid>.sock"), or 0 for any other name.
pid_t SocketOwnerPid(const std::string& name) {
  // The array size counts the closing zero, so `suffix` is 5. At most nine digits pass, which
  // keeps the number inside a 32-bit pid_t: "4711.sock" gives 4711, ".sock" and "12a.sock" give 0.
  const std::size_t suffix = sizeof(kSocketSuffix) - 1;
  if (name.size() <= suffix || name.size() > suffix + 9 || name.compare(name.size() - suffix, suffix, kSocketSuffix) != 0) {
    return 0;
  }
  const std::string digits = name.substr(0, name.size() - suffix);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
  return static_cast<pid_t>(std::strtol(digits.c_str(), nullptr, 10));
}

// Signal 0 delivers nothing and only tests for existence. EPERM means the process lives under
// another user, so ESRCH alone counts as gone.
bool ProcessGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// True when a connect to the socket file is refused: no server listens on it any more.
bool NobodyListens(const std::string& path) {
  sockaddr_un address{};
  // A path that does not fit with its closing zero cannot be tried. Like other doubtful outcomes
  // here it answers false, which keeps the file.
  if (path.size() >= sizeof(address.sun_path)) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Non-blocking, so a live server with a full backlog fails the connect at once with EAGAIN,
  // which counts as listening.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const int result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  // Saved before close, which may overwrite errno.
  const int error = errno;
  ::close(fd);
  return result != 0 && (error == ECONNREFUSED || error == ENOENT);
}

bool IsSocketFile(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::geteuid();
}

// The exact length keeps the shared folder out: for user "ann" the prefix has 11 characters, so a
// match has 17, while "veltor.ann.socks" has 16.
bool IsTemporaryFolderName(const std::string& name, const std::string& prefix) {
  return name.size() == prefix.size() + kRandomPart && name.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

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

std::string SharedTmpSocketFolder(const std::string& temp_base) {
  return temp_base + "/veltor." + SocketUserName() + ".socks";
}

std::string RuntimeDirSocketFolder() {
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  // The empty result makes EnsurePrivateFolder refuse, which sends SelectSocketFolder on to a
  // temporary folder.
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
  // An existing entry is no failure, since an earlier run may have made it; the check below
  // decides whether it is acceptable.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return IsPrivateFolder(path);
}

std::string MakeTemporarySocketFolder(const std::string& temp_base) {
  std::string pattern = temp_base + "/veltor." + SocketUserName() + "." + std::string(kRandomPart, 'X');
  // mkdtemp writes the chosen characters over the X's, so it needs a writable, zero-terminated
  // copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) return {};
  const std::string folder = name.data();
  if (IsPrivateFolder(folder)) return folder;
  ::rmdir(folder.c_str());
  return {};
}

std::string SelectSocketFolder(const std::string& runtime_dir_folder, const std::string& temp_base,
                               bool* made_temporary) {
  if (made_temporary != nullptr) *made_temporary = false;
  if (EnsurePrivateFolder(runtime_dir_folder)) return runtime_dir_folder;
  std::string folder = MakeTemporarySocketFolder(temp_base);
  if (made_temporary != nullptr) *made_temporary = !folder.empty();
  return folder;
}

int RemoveStaleSockets(const std::string& folder) {
  if (!IsPrivateFolder(folder)) return 0;
  int removed = 0;
  for (const std::string& name : FolderEntries(folder)) {
    const pid_t pid = SocketOwnerPid(name);
    const std::string path = folder + "/" + name;
    // The pid test must come first: kill with 0 would address our own process group. The connect
    // comes last, so it is tried only on socket files of ours.
    if (pid <= 0 || !ProcessGone(pid) || !IsSocketFile(path) || !NobodyListens(path)) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

int RemoveStaleSocketFolders(const std::string& temp_base) {
  const std::string prefix = "veltor." + SocketUserName() + ".";
  const std::string shared = SharedTmpSocketFolder(temp_base);
  int removed = 0;
  const std::time_t now = std::time(nullptr);
  for (const std::string& name : FolderEntries(temp_base)) {
    const std::string folder = temp_base + "/" + name;
    if (folder != shared && !IsTemporaryFolderName(name, prefix)) continue;
    struct stat before {};
    if (::lstat(folder.c_str(), &before) != 0) continue;
    const int stale = RemoveStaleSockets(folder);
    removed += stale;
    // The shared folder stays (an older host may be about to bind in it). A folder of one
    // host's own goes once empty, when it held a dead host's socket or has not changed for
    // a while; a host that has just made its folder and not yet bound keeps it.
    const bool settled = stale > 0 || now - before.st_mtime > kUnusedFolderSeconds;
    // Should a socket appear after this check, rmdir fails on the non-empty folder and leaves it
    // in place.
    if (folder != shared && settled && IsPrivateFolder(folder) && FolderEntries(folder).empty()) {
      ::rmdir(folder.c_str());
    }
  }
  return removed;
}

}  // namespace com::quandrel::veltor::platform
