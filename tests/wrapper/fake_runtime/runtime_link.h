#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "frame_decoder.h"

namespace veltor_test {

// The runtime's end of the link, as plain blocking socket calls.
class RuntimeLink {
 public:
  RuntimeLink() = default;
  ~RuntimeLink();
  RuntimeLink(const RuntimeLink&) = delete;
  RuntimeLink& operator=(const RuntimeLink&) = delete;

  // Makes the link's socket now (true when it exists), so that a later Connect needs no new
  // descriptor.
  bool Open();
  bool Connect(const std::string& path);
  int fd() const { return fd_; }
  bool Send(const std::string& type, nlohmann::json data, std::int64_t callback_id = 0);
  // The next envelope; null once the link has ended.
  nlohmann::json Receive();
  // Writes raw bytes (for broken frames).
  bool WriteRaw(const std::string& bytes);
  // Waits (without reading) until bytes arrive or the link ends; false at the limit.
  bool AwaitData(std::chrono::seconds limit = std::chrono::seconds(60));

  std::string appid;

 private:
  int fd_ = -1;
  std::vector<char> chunk_ = std::vector<char>(64 * 1024);
  com::quandrel::veltor::platform::FrameDecoder decoder_;
};

}  // namespace veltor_test
