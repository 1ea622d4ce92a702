#include "ipc_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace com::quandrel::veltor::platform {
namespace {

// Milliseconds left until `deadline`, rounded up so that a wait never ends early.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

}  // namespace

IpcConnection::IpcConnection(int fd, pid_t peer_pid) : fd_(fd), peer_pid_(peer_pid) {}

IpcConnection::~IpcConnection() { ::close(fd_); }

bool IpcConnection::Write(const std::string& bytes) {
  const auto deadline = std::chrono::steady_clock::now() + kSendTimeout;
  std::unique_lock<std::timed_mutex> lock(write_mutex_, deadline);
  // A writer ahead of us that cannot finish ends the connection at its own deadline.
  if (!lock.owns_lock()) return false;
  if (shut_down_.load() || !WriteUntil(bytes, deadline)) {
    Shutdown();
    return false;
  }
  return true;
}

// Each send takes what the socket has room for without blocking; in between, poll waits at
// most the time left, so no single call can carry the write past the deadline.
bool IpcConnection::WriteUntil(const std::string& bytes, std::chrono::steady_clock::time_point deadline) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t result = ::send(fd_, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (result > 0) {
      written += static_cast<std::size_t>(result);
      continue;
    }
    if (result < 0 && errno == EINTR) continue;
    if (result == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    pollfd ready{fd_, POLLOUT, 0};
    int waited = 0;
    do {
      const int left = MillisecondsLeft(deadline);
      if (left == 0) return false;
      waited = ::poll(&ready, 1, left);
    } while (waited < 0 && errno == EINTR);
    if (waited <= 0 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
  }
  return true;
}

void IpcConnection::Shutdown() {
  if (!shut_down_.exchange(true)) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace com::quandrel::veltor::platform
