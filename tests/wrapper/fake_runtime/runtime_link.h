#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace veltor_test {

// The runtime's end of the link, as plain blocking socket calls.
class RuntimeLink {
 public:
  RuntimeLink() = default;
  ~RuntimeLink();
  RuntimeLink(const RuntimeLink&) = delete;
  RuntimeLink& operator=(const RuntimeLink&) = delete;

  bool Connect(const std::string& path);
  bool Send(const std::string& type, const nlohmann::json& data, std::int64_t callback_id = 0);
  // The next envelope; null once the link has ended.
  nlohmann::json Receive();
  // Writes raw bytes (for broken frames).
  bool WriteRaw(const std::string& bytes);

  std::string appid;

 private:
  bool ReadExact(char* buffer, std::size_t size);

  int fd_ = -1;
};

}  // namespace veltor_test
