/*
 * Collects stream bytes and cuts them into bodies, with offset_ marking the first unread byte. One
 * Append may complete several frames, so NextBody is called until it returns nothing.
 */
#include "frame_decoder.h"

#include <cstdint>

#include "ipc_frame.h"

namespace com::quandrel::veltor::platform {

bool FrameDecoder::Append(const char* data, std::size_t size) {
  if (failed_) return false;
  if (offset_ > 0 && offset_ == buffer_.size()) {
    buffer_.clear();
    offset_ = 0;
  }
  buffer_.append(data, size);
  return true;
}

std::optional<std::string> FrameDecoder::NextBody() {
  if (failed_ || buffer_.size() - offset_ < kFrameHeaderSize) return std::nullopt;
  const auto* header = reinterpret_cast<const unsigned char*>(buffer_.data() + offset_);
  const std::uint32_t length = DecodeFrameLength(header);
  if (!IsAcceptableFrameLength(length)) {
    failed_ = true;
    buffer_.clear();
    offset_ = 0;
    return std::nullopt;
  }
  // The header test above keeps this subtraction from going below zero.
  if (buffer_.size() - offset_ - kFrameHeaderSize < length) return std::nullopt;
  std::string body = buffer_.substr(offset_ + kFrameHeaderSize, length);
  offset_ += kFrameHeaderSize + length;
  // Moving bytes only once over half are used keeps the copying small.
  if (offset_ > buffer_.size() / 2) {
    buffer_.erase(0, offset_);
    offset_ = 0;
  }
  return body;
}

}  // namespace com::quandrel::veltor::platform
