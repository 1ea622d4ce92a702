// The text forms under every codec: tolerant Base64 decoding, hexadecimal and the UTF-8 test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base64.h"
#include "common.h"
#include "veltor_sdkcore_common.h"

namespace {

// Builds the string from the decoded range, so zero bytes would be kept.
std::string Decoded(const std::string& text) {
  const auto bytes = vt_base64_decode(text.data(), text.size());
  return std::string(bytes.begin(), bytes.end());
}

TEST(Base64Decoding, SkipsOutsideBytesAndStopsAtFirstFilling) {
  // The URL-safe characters - and _ are skipped and not read as digits. Missing filling is
  // accepted: YQ carries 12 bits, giving one byte with 4 bits dropped. A lone fifth character, as
  // in YWJjZ, has only 6 bits and adds nothing.
  const std::pair<std::string, std::string> cases[] = {
      {"YWJj", "abc"},        {"YW Jj", "abc"},     {"YW\r\nJj", "abc"},  {"-Y_W.J*j", "abc"},
      {"YWJj=YWJj", "abc"},   {"YQ", "a"},          {"YQ==", "a"},        {"YWI", "ab"},
      {"YWI=", "ab"},         {"YWJjZ", "abc"},     {"=YWJj", ""},        {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Decoded(text), expected) << text;
}

TEST(Base64Decoding, ReservesThreeQuartersOfTheInput) {
  // The capacity is rounded down, so 7 characters give 5. It is an upper bound and not the exact
  // length: YQ== reserves 3 bytes and decodes to 1.
  EXPECT_EQ(vt_base64_decoded_capacity(4), 3u);
  EXPECT_EQ(vt_base64_decoded_capacity(2), 1u);
  EXPECT_EQ(vt_base64_decoded_capacity(7), 5u);
  EXPECT_EQ(vt_base64_encoded_length(0), 0u);
  EXPECT_EQ(vt_base64_encoded_length(3), 4u);
  // Encoding fills up whole groups of four, so a fourth byte costs four more characters.
  EXPECT_EQ(vt_base64_encoded_length(4), 8u);
}

TEST(Base64Decoding, AlphabetTestExcludesFilling) {
  int members = 0;
  // Counting over all 256 values also shows that no byte from 0x80 up is taken for a member.
  for (int c = 0; c < 256; ++c) members += vt_is_base64(static_cast<uint8_t>(c));
  EXPECT_EQ(members, 64);
  EXPECT_FALSE(vt_is_base64('='));
  EXPECT_TRUE(vt_is_base64('+'));
  EXPECT_EQ(std::string(base64_chars), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
}

TEST(Hex, LowerCaseHighNibbleFirst) {
  const uint8_t bytes[] = {0, 171, 255};
  // No terminator is written, hence exactly 6 characters and the explicit length in the
  // comparison.
  char text[6];
  vt_bin_to_hex(bytes, 3, text);
  EXPECT_EQ(std::string(text, 6), "00abff");
}

TEST(Utf8, LeadingOnesAndSequences) {
  // 0x80 has one leading one and is a continuation byte, not a start. 0xFF has no zero bit, so
  // counting must end at eight.
  const std::pair<uint8_t, int> ones[] = {{0x7F, 0}, {0x80, 1}, {0xC3, 2}, {0xE4, 3}, {0xFF, 8}};
  for (const auto& [byte, count] : ones) EXPECT_EQ(vt_core_prenum(byte), count) << int{byte};

  struct Case {
    std::string bytes;
    bool utf8;
  };
  // The refused cases are a start byte without its continuation, a continuation byte on its own,
  // and a three-byte sequence cut after two.
  const Case cases[] = {{"plain", true},         {"\xC3\xA9", true},   {"\xE4\xBD\xA0", true},
                        {"\xC3\x41", false},     {"\x80", false},      {"a\xE4\xBD", false},
                        {"\xF0\x9F\x98\x80", true}};
  for (const auto& c : cases) {
    const auto* b = reinterpret_cast<const uint8_t*>(c.bytes.data());
    EXPECT_EQ(vt_core_is_utf8(b, c.bytes.size(), c.bytes.size()), c.utf8) << c.bytes;
  }
}

// A sequence that starts within the tested length is tested whole, as far as bytes are readable.
TEST(Utf8, SequenceCrossingTheTestedLengthIsReadWhole) {
  const std::string bytes = "ab\xE4\xBD\xA0";
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  // The sequence occupies bytes 2 to 4. Testing 3 bytes reaches its start, so it passes with 5
  // readable bytes and fails with 4; testing 2 bytes ends before it.
  EXPECT_TRUE(vt_core_is_utf8(b, 3, bytes.size()));
  EXPECT_FALSE(vt_core_is_utf8(b, 3, 4));
  EXPECT_TRUE(vt_core_is_utf8(b, 2, 2));
}

}  // namespace
