#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace com::quandrel::veltor::platform {

// One accepted runtime connection. Shared by the connection's reader thread and the client
// bound to it; the descriptor is closed only when the last holder lets go, so shutting the
// connection down can never hit a descriptor number the process has since reused.
class IpcConnection {
 public:
  // A write that cannot make progress for this long fails the connection.
  static constexpr int kSendTimeoutSeconds = 5;

  explicit IpcConnection(int fd);
  ~IpcConnection();
  IpcConnection(const IpcConnection&) = delete;
  IpcConnection& operator=(const IpcConnection&) = delete;

  int fd() const { return fd_; }

  // Writes all bytes. Writes of several threads never interleave; they wait for each other
  // here, not on any registry lock. A write that times out or fails shuts the connection
  // down, since a half-written frame leaves the stream unusable; the reader then takes the
  // error path.
  bool Write(const std::string& bytes);

  // Ends the connection in both directions; the peer and our reader see it end.
  void Shutdown();

 private:
  const int fd_;
  std::mutex write_mutex_;
  std::atomic<bool> shut_down_{false};
};

}  // namespace com::quandrel::veltor::platform
