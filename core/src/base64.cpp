/*
 * Converts between bytes and Base64 text. The string and vector versions size their buffer with
 * the length helpers of the header, then call the pointer versions, which do the work and expect a
 * buffer large enough for the result. Decoding goes through a table of 256 entries, filled at
 * compile time, that gives each input byte its 6-bit value or one of two markers.
 */
#include "base64.h"

#include <array>

#include "veltor_sdkcore_common.h"

extern "C" VT_SDKCORE_API const char base64_chars[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace {

constexpr uint8_t kNotInAlphabet = 0xFF;
constexpr uint8_t kFill = 0xFE;

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> table{};
  for (auto& value : table) value = kNotInAlphabet;
  // Has to match base64_chars, which the encoder uses, or encoded text would not decode to the
  // same bytes.
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (uint8_t i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = i;
  table['='] = kFill;
  return table;
}

constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

}  // namespace

void vt_base64_encode_to(const uint8_t* in, size_t n, char* out) {
  const char* alphabet = base64_chars;
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const uint32_t group = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    out[0] = alphabet[group >> 18];
    out[1] = alphabet[(group >> 12) & 63];
    out[2] = alphabet[(group >> 6) & 63];
    out[3] = alphabet[group & 63];
    out += 4;
  }
  if (i == n) return;
  const bool two = n - i == 2;
  // A single byte 0x4D gives the group 0x4D0000, whose top two sextets are 19 and 16, so the
  // output is "TQ==".
  const uint32_t group = (uint32_t{in[i]} << 16) | (two ? uint32_t{in[i + 1]} << 8 : 0);
  out[0] = alphabet[group >> 18];
  out[1] = alphabet[(group >> 12) & 63];
  out[2] = two ? alphabet[(group >> 6) & 63] : '=';
  out[3] = '=';
}

size_t vt_base64_decode_to(const char* in, size_t n, uint8_t* out) {
  const auto* text = reinterpret_cast<const uint8_t*>(in);
  uint8_t* const start = out;
  uint32_t group = 0;
  int count = 0;
  size_t i = 0;
  while (i < n) {
    // Common case: four alphabet characters in a row at a group boundary.
    if (count == 0 && i + 4 <= n) {
      const uint8_t a = kDecode[text[i]], b = kDecode[text[i + 1]];
      const uint8_t c = kDecode[text[i + 2]], d = kDecode[text[i + 3]];
      // Both markers have bits above the low six, so one of them anywhere pushes the OR to 64 or
      // more, and the code below takes the characters one by one.
      if ((a | b | c | d) < 64) {
        const uint32_t v = (uint32_t{a} << 18) | (uint32_t{b} << 12) | (uint32_t{c} << 6) | d;
        out[0] = static_cast<uint8_t>(v >> 16);
        out[1] = static_cast<uint8_t>(v >> 8);
        out[2] = static_cast<uint8_t>(v);
        out += 3;
        i += 4;
        continue;
      }
    }
    const uint8_t value = kDecode[text[i++]];
    if (value == kFill) break;
    if (value == kNotInAlphabet) continue;
    group = (group << 6) | value;
    if (++count == 4) {
      out[0] = static_cast<uint8_t>(group >> 16);
      out[1] = static_cast<uint8_t>(group >> 8);
      out[2] = static_cast<uint8_t>(group);
      out += 3;
      group = 0;
      count = 0;
    }
  }
  // An incomplete group of k characters carries k - 1 bytes in its top bits.
  if (count >= 2) {
    // Shifts the group up to the place a full one would have. "TQ" leaves 0x4D0 with count 2; 12
    // bits up that is 0x4D0000, and its top byte 0x4D is written.
    group <<= 6 * (4 - count);
    *out++ = static_cast<uint8_t>(group >> 16);
    if (count == 3) *out++ = static_cast<uint8_t>(group >> 8);
  }
  return static_cast<size_t>(out - start);
}

std::string vt_base64_encode(const uint8_t* in, size_t n) {
  std::string text(vt_base64_encoded_length(n), '\0');
  vt_base64_encode_to(in, n, text.data());
  return text;
}

std::vector<uint8_t> vt_base64_decode(const char* in, size_t n) {
  std::vector<uint8_t> bytes(vt_base64_decoded_capacity(n));
  // The capacity is an upper bound: "TQ==" reserves 3 bytes and is cut to 1.
  bytes.resize(vt_base64_decode_to(in, n, bytes.data()));
  return bytes;
}

bool vt_is_base64(uint8_t c) { return kDecode[c] < 64; }
