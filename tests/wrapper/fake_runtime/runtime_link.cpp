#include "runtime_link.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "ipc_frame.h"

namespace veltor_test {

using namespace com::quandrel::veltor::platform;

RuntimeLink::~RuntimeLink() {
  if (fd_ >= 0) ::close(fd_);
}

bool RuntimeLink::Connect(const std::string& path) {
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  return fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
}

bool RuntimeLink::WriteRaw(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

bool RuntimeLink::Send(const std::string& type, const nlohmann::json& data, std::int64_t callback_id) {
  auto frame = EncodeFrame(MakeRuntimeEnvelope(type, data, appid, callback_id));
  return frame && WriteRaw(*frame);
}

bool RuntimeLink::ReadExact(char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = ::read(fd_, buffer + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

nlohmann::json RuntimeLink::Receive() {
  for (;;) {
    unsigned char header[kFrameHeaderSize];
    if (!ReadExact(reinterpret_cast<char*>(header), sizeof(header))) return nullptr;
    const std::uint32_t length = DecodeFrameLength(header);
    if (!IsAcceptableFrameLength(length)) return nullptr;
    std::vector<char> body(length);
    if (!ReadExact(body.data(), length)) return nullptr;
    nlohmann::json envelope = ParseMessage(std::string_view(body.data(), body.size()));
    if (envelope.is_object()) return envelope;
  }
}

}  // namespace veltor_test
