/*
 * Drives one Unix stream socket from the runtime's side: outgoing envelopes are encoded into
 * frames and written whole, and incoming bytes pass through a frame decoder until a body parses to
 * an object. The socket is made once, by Open or the first Connect, and closed by the destructor.
 * AwaitData sees only bytes still in the socket, not frames the decoder already holds.
 */
#include "runtime_link.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "ipc_frame.h"

namespace veltor_test {

using namespace com::quandrel::veltor::platform;

RuntimeLink::~RuntimeLink() {
  if (fd_ >= 0) ::close(fd_);
}

bool RuntimeLink::Open() {
  if (fd_ < 0) fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return fd_ >= 0;
}

bool RuntimeLink::Connect(const std::string& path) {
  if (!Open()) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  return fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
}

bool RuntimeLink::WriteRaw(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // With MSG_NOSIGNAL a closed peer gives an error, and so false, instead of a SIGPIPE that
    // would end the process.
    ssize_t written = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

bool RuntimeLink::AwaitData(std::chrono::seconds limit) {
  pollfd ready{fd_, POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Worked out again on each pass, so that interrupting signals cannot stretch the limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const int result = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (result > 0) return true;
    if (result == 0 || errno != EINTR) return false;
  }
}

bool RuntimeLink::Send(const std::string& type, nlohmann::json data, std::int64_t callback_id) {
  auto frame = EncodeFrame(MakeRuntimeEnvelope(type, std::move(data), appid, callback_id));
  return frame && WriteRaw(*frame);
}

nlohmann::json RuntimeLink::Receive() {
  for (;;) {
    // One read can bring several frames, so buffered bodies are used up before a read that may
    // block.
    while (std::optional<std::string> body = decoder_.NextBody()) {
      nlohmann::json envelope = ParseMessage(*body);
      if (envelope.is_object()) return envelope;
    }
    if (decoder_.failed()) return nullptr;
    ssize_t got = ::read(fd_, chunk_.data(), chunk_.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return nullptr;
    decoder_.Append(chunk_.data(), static_cast<std::size_t>(got));
  }
}

}  // namespace veltor_test
