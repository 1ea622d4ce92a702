/*
 * Converts between bytes and hexadecimal text and gives the CBC functions of SM4 and AES one
 * signature, so that a table of vectors can hold either cipher as a CbcChain pointer.
 */
#include "codec_test_util.h"

#include <stdexcept>

#include "aes.h"
#include "sm4.h"

namespace codec_test {

// The extern declaration in the header gives these constants external linkage; without it, const
// at namespace scope would be local to this file.
const unsigned char kKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
const unsigned char kIv[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

std::vector<uint8_t> FromHex(const std::string& hex) {
  if (hex.size() % 2 != 0) throw std::invalid_argument("odd hexadecimal text");
  std::vector<uint8_t> bytes(hex.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Two digits make one byte, so "01ab" gives 0x01 and 0xAB.
    bytes[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  }
  return bytes;
}

std::string ToHex(const uint8_t* bytes, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

void Sm4CbcEncrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* in, uint8_t* out, size_t length) {
  vt_sm4_enc_cbc(key, iv, in, out, length);
}

void Sm4CbcDecrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* in, uint8_t* out, size_t length) {
  vt_sm4_dec_cbc(key, iv, in, out, length);
}

void AesCbcEncrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* in, uint8_t* out, size_t length) {
  // The library takes output before input and the key last, so the arguments are reordered here.
  vt_aes_cbc_encrypt_buffer(out, in, length, key, iv);
}

void AesCbcDecrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* in, uint8_t* out, size_t length) {
  vt_aes_cbc_decrypt_buffer(out, in, length, key, iv);
}

}  // namespace codec_test
