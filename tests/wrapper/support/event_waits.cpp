/*
 * Blocks tests on kernel events for file changes and process ends, with a deadline against hangs.
 * The file waits watch a folder tree through inotify and check the caller's condition again after
 * each batch of events; the process waits poll a pidfd. Both sleep in ReadableBefore, while the
 * wait for reaping adds a short sleep loop.
 */
#include "event_waits.h"

#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <thread>
#include <vector>

namespace veltor_test {
namespace {

// Opens and reads are left out, so a condition that only reads files does not wake itself.
constexpr std::uint32_t kChanges =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF;

// Watches `folder` and every folder below it.
void WatchTree(int inotify, const std::string& folder) {
  // Watching before listing leaves no gap: a sub-folder made earlier is listed, a later one raises
  // an event. Adding a folder again just updates its watch.
  if (::inotify_add_watch(inotify, folder.c_str(), kChanges | IN_ONLYDIR) < 0) return;
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && entry->d_type == DT_DIR) WatchTree(inotify, folder + "/" + name);
  }
  ::closedir(listing);
}

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  // Rounds up, so 0.4 ms left waits 1 ms instead of spinning with a zero timeout.
  return left <= std::chrono::steady_clock::duration::zero()
             ? 0
             : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Waits for `fd` to turn readable; false at the deadline. A deadline already past still
// looks once: what is readable now counts.
bool ReadableBefore(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const int left = MillisecondsLeft(deadline);
    pollfd ready{fd, POLLIN, 0};
    const int result = ::poll(&ready, 1, left);
    if (result > 0) return true;
    // A signal only restarts the wait, with the time left computed anew.
    if (result == 0 || errno != EINTR) return false;
  }
}

}  // namespace

bool WaitForFiles(const std::string& root, const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const int inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (inotify < 0) return condition();
  WatchTree(inotify, root);  // before the first check, so no change can slip in between
  bool held = condition();
  std::vector<char> events(64 * 1024);
  while (!held && ReadableBefore(inotify, deadline)) {
    const ssize_t got = ::read(inotify, events.data(), events.size());
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events.data() + at);
      // Records vary in length: with a 16-byte header and a `len` of 16, the next one starts 32
      // bytes on.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if ((event->mask & IN_ISDIR) != 0 && (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
        WatchTree(inotify, root);  // a new folder: watch it (and whatever it already holds)
      }
    }
    // Checked after the new watches are in place, so files already put into a new folder are seen.
    held = condition();
  }
  ::close(inotify);
  return held;
}

bool WaitUntilGone(const std::string& path, std::chrono::seconds limit) {
  // A removal is reported in the parent folder: "/a/b" watches "/a", and "/b" watches "/".
  const std::string folder = path.substr(0, path.rfind('/'));
  return WaitForFiles(folder.empty() ? "/" : folder, [&] { return ::access(path.c_str(), F_OK) != 0; }, limit);
}

bool WaitForProcessEnd(pid_t pid, std::chrono::seconds limit) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;  // already gone
  const bool ended = ReadableBefore(fd, std::chrono::steady_clock::now() + limit);
  ::close(fd);
  return ended;
}

bool WaitUntilReaped(pid_t pid, std::chrono::seconds limit) {
  if (!WaitForProcessEnd(pid, limit)) return false;
  const auto end = std::chrono::steady_clock::now() + limit;
  // Signal 0 sends nothing but still finds an ended, unreaped process; ESRCH comes once its entry
  // is gone. This loop gets its own full limit, so both phases together may take twice as long.
  while (!(::kill(pid, 0) != 0 && errno == ESRCH)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace veltor_test
