#include "ipc_connection.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace com::quandrel::veltor::platform {

IpcConnection::IpcConnection(int fd) : fd_(fd) {
  timeval timeout{};
  timeout.tv_sec = kSendTimeoutSeconds;
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
}

IpcConnection::~IpcConnection() { ::close(fd_); }

bool IpcConnection::Write(const std::string& bytes) {
  // Each send waits at most the timeout; a send cut short by it returns what it wrote, so
  // the whole frame gets one deadline too.
  std::lock_guard<std::mutex> lock(write_mutex_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kSendTimeoutSeconds);
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t result = ::send(fd_, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
    if (result < 0 && errno == EINTR) continue;
    if (result > 0) written += static_cast<std::size_t>(result);
    if (result <= 0 || (written < bytes.size() && std::chrono::steady_clock::now() >= deadline)) {
      Shutdown();
      return false;
    }
  }
  return true;
}

void IpcConnection::Shutdown() {
  if (!shut_down_.exchange(true)) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace com::quandrel::veltor::platform
