#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace com::quandrel::veltor::platform {

// Splits a byte stream of the runtime link into frame bodies, for readers that receive
// whatever the socket has (the runtime's local socket). Once a header announces a length
// that is zero or above the cap, the decoder fails for good: the link must be closed.
class FrameDecoder {
 public:
  // Appends received bytes. False once the stream has failed.
  bool Append(const char* data, std::size_t size);

  // The next complete body, or nothing until more bytes arrive.
  std::optional<std::string> NextBody();

  bool failed() const { return failed_; }

 private:
  std::string buffer_;
  std::size_t offset_ = 0;
  bool failed_ = false;
};

}  // namespace com::quandrel::veltor::platform
