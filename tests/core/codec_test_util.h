// Helpers of the codec library's tests: hexadecimal fixtures and guarded output areas.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace codec_test {

std::vector<uint8_t> FromHex(const std::string& hex);
std::string ToHex(const uint8_t* bytes, size_t n);
inline std::string ToHex(const std::vector<uint8_t>& bytes) { return ToHex(bytes.data(), bytes.size()); }
inline std::string ToHex(const std::string& bytes) {
  return ToHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A caller's output area of a given capacity, pre-filled with a marker byte and followed by
// guard bytes, so that a test sees what a call wrote and whether it wrote past the capacity.
class Area {
 public:
  static constexpr char kFill = '\x5A';
  static constexpr size_t kGuard = 32;

  explicit Area(uint32_t capacity)
      : capacity_(capacity), bytes_(capacity + kGuard, kFill), len(capacity) {}

  char* out() { return bytes_.data(); }
  uint32_t* len_ptr() { return &len; }

  // The result as the call reported it (len bytes from the start).
  std::string Result() const { return std::string(bytes_.data(), len); }
  // Every byte of the area, capacity bytes.
  std::string Whole() const { return std::string(bytes_.data(), capacity_); }
  bool Untouched() const { return Whole() == std::string(capacity_, kFill); }
  bool GuardIntact() const {
    return std::string(bytes_.data() + capacity_, kGuard) == std::string(kGuard, kFill);
  }
  // After a successful call: the bytes after the result up to the capacity are all zero.
  bool ClearedAfterResult() const {
    return len <= capacity_ &&
           std::string(bytes_.data() + len, capacity_ - len) == std::string(capacity_ - len, '\0');
  }

 private:
  uint32_t capacity_;
  std::vector<char> bytes_;

 public:
  uint32_t len;
};

// The chained CBC block functions of both ciphers in one argument order.
using CbcChain = void (*)(const uint8_t* key, const uint8_t* iv, const uint8_t* in, uint8_t* out,
                          size_t length);
void Sm4CbcEncrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* in, uint8_t* out, size_t length);
void Sm4CbcDecrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* in, uint8_t* out, size_t length);
void AesCbcEncrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* in, uint8_t* out, size_t length);
void AesCbcDecrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* in, uint8_t* out, size_t length);

// A fixed 16-byte key and vector that the tests share (the ones the reference vectors use).
extern const unsigned char kKey[16];
extern const unsigned char kIv[16];

}  // namespace codec_test
