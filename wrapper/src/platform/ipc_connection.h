#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

namespace com::quandrel::veltor::platform {

// One accepted runtime connection. Shared by the connection's reader thread and the client
// bound to it; the descriptor is closed only when the last holder lets go, so shutting the
// connection down can never hit a descriptor number the process has since reused.
class IpcConnection {
 public:
  // The longest a write may take, from the call to its last byte: waiting for another
  // writer of this connection included.
  static constexpr std::chrono::seconds kSendTimeout{5};

  // `peer_pid`: the process at the other end, when known (0 otherwise).
  explicit IpcConnection(int fd, pid_t peer_pid = 0);
  ~IpcConnection();
  IpcConnection(const IpcConnection&) = delete;
  IpcConnection& operator=(const IpcConnection&) = delete;

  int fd() const { return fd_; }
  pid_t peer_pid() const { return peer_pid_; }

  // Writes all bytes within kSendTimeout. Writes of several threads never interleave; they
  // wait for each other here, never on a registry lock. A write that fails or runs out of
  // time shuts the connection down, since a half-written frame leaves the stream unusable;
  // the reader then takes the error path.
  bool Write(const std::string& bytes);

  // Ends the connection in both directions; the peer and our reader see it end.
  void Shutdown();

 private:
  bool WriteUntil(const std::string& bytes, std::chrono::steady_clock::time_point deadline);

  const int fd_;
  const pid_t peer_pid_;
  std::timed_mutex write_mutex_;
  std::atomic<bool> shut_down_{false};
};

}  // namespace com::quandrel::veltor::platform
