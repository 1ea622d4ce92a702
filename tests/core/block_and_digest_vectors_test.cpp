// Published vectors of the block ciphers, digests and Base64, and the agreement of the
// accelerated block functions with the portable ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "aes.h"
#include "base64.h"
#include "codec_test_util.h"
#include "common.h"
#include "sha256.h"
#include "sm3.h"
#include "sm4.h"

namespace {

using codec_test::FromHex;
using codec_test::ToHex;

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<uint8_t>(gen());
  return bytes;
}

// GB/T 32907 example: key and plaintext are the same 16 bytes.
TEST(Sm4, ReproducesStandardExampleInBothDirections) {
  const auto key = FromHex("0123456789abcdeffedcba9876543210");
  std::vector<uint8_t> block(16);
  vt_sm4_enc_ecb(key.data(), key.data(), block.data(), 16);
  EXPECT_EQ(ToHex(block), "681edf34d206965e86b3e94f536e4246");
  vt_sm4_dec_ecb(key.data(), block.data(), block.data(), 16);
  EXPECT_EQ(block, key);

  Sm4RoundKeys keys;
  vt_sm4_prepare_key(key.data(), &keys);
  const uint32_t in[4] = {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210};
  uint32_t out[4];
  vt_sm4_crypt(in, out, keys.encrypt);
  const uint32_t expected[4] = {0x681EDF34, 0xD206965E, 0x86B3E94F, 0x536E4246};
  EXPECT_TRUE(std::equal(out, out + 4, expected));
}

TEST(Sm4, ReproducesMillionRoundExample) {
  const auto key = FromHex("0123456789abcdeffedcba9876543210");
  Sm4RoundKeys keys;
  vt_sm4_prepare_key(key.data(), &keys);
  std::vector<uint8_t> block = key;
  for (int i = 0; i < 1000000; ++i) vt_sm4_crypt_blocks(keys.encrypt, block.data(), block.data(), 1);
  EXPECT_EQ(ToHex(block), "595298c7c6fd271f0402f804c33d3f66");
}

// Many blocks at once take the interleaved path; each must equal the block alone.
TEST(Sm4, ManyBlocksMatchBlockByBlock) {
  const auto key = RandomBytes(16, 1);
  const auto data = RandomBytes(16 * 13, 2);
  Sm4RoundKeys keys;
  vt_sm4_prepare_key(key.data(), &keys);
  std::vector<uint8_t> together(data.size()), single(data.size());
  vt_sm4_crypt_blocks(keys.encrypt, data.data(), together.data(), 13);
  for (size_t i = 0; i < 13; ++i) {
    vt_sm4_crypt_blocks(keys.encrypt, data.data() + 16 * i, single.data() + 16 * i, 1);
  }
  EXPECT_EQ(together, single);
  vt_sm4_crypt_blocks(keys.decrypt, together.data(), together.data(), 13);
  EXPECT_EQ(together, data);
}

struct AesVector {
  const char* key;
  const char* plain;
  const char* cipher;
};

class Aes128Vectors : public ::testing::TestWithParam<AesVector> {};

// FIPS-197 appendices B and C.1, through the dispatching, portable and hardware functions.
TEST_P(Aes128Vectors, ReproducesFips197InBothDirections) {
  const auto key = FromHex(GetParam().key);
  const auto plain = FromHex(GetParam().plain);
  AesRoundKeys keys;
  vt_aes_key_expansion(key.data(), &keys);
  for (AesEngine engine : {AesEngine::kPortable, AesEngine::kHardware}) {
    std::vector<uint8_t> block(16);
    vt_aes_encrypt_blocks(keys, plain.data(), block.data(), 1, engine);
    EXPECT_EQ(ToHex(block), GetParam().cipher);
    vt_aes_decrypt_blocks(keys, block.data(), block.data(), 1, engine);
    EXPECT_EQ(block, plain);
  }
  std::vector<uint8_t> block(16);
  vt_aes_ec_encrypt(plain.data(), key.data(), block.data(), 16);
  EXPECT_EQ(ToHex(block), GetParam().cipher);
  vt_aes_ecb_decrypt(block.data(), key.data(), block.data(), 16);
  EXPECT_EQ(block, plain);
}

INSTANTIATE_TEST_SUITE_P(
    Fips197, Aes128Vectors,
    ::testing::Values(AesVector{"000102030405060708090a0b0c0d0e0f",
                                "00112233445566778899aabbccddeeff",
                                "69c4e0d86a7b0430d8cdb78070b4c55a"},
                      AesVector{"2b7e151628aed2a6abf7158809cf4f3c",
                                "3243f6a8885a308d313198a2e0370734",
                                "3925841d02dc09fbdc118597196a0b32"}));

TEST(Aes128, HardwareMatchesPortableOnRandomBlocks) {
  if (!vt_cpu_has_aes()) GTEST_SKIP() << "no AES instructions on this processor";
  for (uint32_t seed = 0; seed < 20; ++seed) {
    const auto key = RandomBytes(16, seed);
    const size_t blocks = 1 + seed * 3;  // crosses the eight-block batches
    const auto data = RandomBytes(16 * blocks, seed + 100);
    AesRoundKeys keys;
    vt_aes_key_expansion(key.data(), &keys);
    std::vector<uint8_t> hardware(data.size()), portable(data.size());
    vt_aes_encrypt_blocks(keys, data.data(), hardware.data(), blocks, AesEngine::kHardware);
    vt_aes_encrypt_blocks(keys, data.data(), portable.data(), blocks, AesEngine::kPortable);
    ASSERT_EQ(hardware, portable) << "seed " << seed;
    vt_aes_decrypt_blocks(keys, data.data(), hardware.data(), blocks, AesEngine::kHardware);
    vt_aes_decrypt_blocks(keys, data.data(), portable.data(), blocks, AesEngine::kPortable);
    ASSERT_EQ(hardware, portable) << "seed " << seed;
  }
}

std::string Repeat(const std::string& part, int times) {
  std::string whole;
  for (int i = 0; i < times; ++i) whole += part;
  return whole;
}

struct DigestVector {
  const char* name;
  std::string message;
  const char* hex;
};

// Feeds the message to a digest in chunks of the given sizes (whole when none) and returns the
// digest as hexadecimal text.
std::string DigestHex(const std::vector<size_t>& chunks, const std::string& message,
                      void (*start)(DigestContext*),
                      void (*update)(DigestContext*, const uint8_t*, size_t),
                      void (*finish)(DigestContext*, uint8_t*)) {
  DigestContext ctx;
  start(&ctx);
  size_t at = 0;
  for (size_t i = 0; at < message.size(); ++i) {
    const size_t take = std::min(chunks.empty() ? message.size() : chunks[i % chunks.size()],
                                 message.size() - at);
    update(&ctx, reinterpret_cast<const uint8_t*>(message.data()) + at, take);
    at += take;
  }
  uint8_t digest[32];
  finish(&ctx, digest);
  return ToHex(digest, 32);
}

std::string Sm3Hex(const std::vector<size_t>& chunks, const std::string& message) {
  return DigestHex(chunks, message, vt_sm3_init, vt_sm3_update,
                   [](DigestContext* ctx, uint8_t* out) { vt_sm3_final(ctx, out, 32); });
}

std::string Sha256Hex(const std::vector<size_t>& chunks, const std::string& message) {
  return DigestHex(
      chunks, message, vt_sha256_init,
      [](DigestContext* ctx, const uint8_t* data, size_t n) { vt_sha256_update(ctx, data, n); },
      [](DigestContext* ctx, uint8_t* out) {
        vt_sha256_finalize(ctx);
        vt_sha256_read(ctx, out);
      });
}

// Fed whole and in chunks that straddle the block and padding boundaries.
const std::vector<std::vector<size_t>> kChunkSizes = {{}, {1}, {55}, {56}, {63}, {64}, {65}, {1, 64, 3}};

class Sm3Vectors : public ::testing::TestWithParam<DigestVector> {};

TEST_P(Sm3Vectors, ReproducesStandardExamples) {
  for (const auto& chunks : kChunkSizes) {
    EXPECT_EQ(Sm3Hex(chunks, GetParam().message), GetParam().hex)
        << "chunks of " << (chunks.empty() ? 0 : chunks[0]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    GbT32905, Sm3Vectors,
    ::testing::Values(
        DigestVector{"abc", "abc", "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
        DigestVector{"abcd_16_times", Repeat("abcd", 16),
                     "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732"}),
    [](const auto& info) { return std::string(info.param.name); });

class Sha256Vectors : public ::testing::TestWithParam<DigestVector> {};

TEST_P(Sha256Vectors, ReproducesFips180Examples) {
  for (const auto& chunks : kChunkSizes) {
    EXPECT_EQ(Sha256Hex(chunks, GetParam().message), GetParam().hex)
        << "chunks of " << (chunks.empty() ? 0 : chunks[0]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fips180, Sha256Vectors,
    ::testing::Values(
        DigestVector{"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        DigestVector{"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        DigestVector{"two_blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        DigestVector{"million_a", std::string(1000000, 'a'),
                     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Sha256, HardwareMatchesPortableOnRandomBlocks) {
  if (!vt_cpu_has_sha()) GTEST_SKIP() << "no SHA instructions on this processor";
  for (uint32_t seed = 0; seed < 20; ++seed) {
    const size_t blocks = 1 + seed;
    const auto data = RandomBytes(64 * blocks, seed);
    uint32_t hardware[8], portable[8];
    for (int i = 0; i < 8; ++i) hardware[i] = portable[i] = static_cast<uint32_t>(seed * 0x9E3779B9u + i);
    vt_sha256_blocks_hardware(hardware, data.data(), blocks);
    vt_sha256_blocks_portable(portable, data.data(), blocks);
    ASSERT_EQ(std::vector<uint32_t>(hardware, hardware + 8), std::vector<uint32_t>(portable, portable + 8))
        << "seed " << seed;
  }
}

TEST(Sha256, ShortHexIsPrefixOfFullHex) {
  const std::string text = "abcdefghijklmnop";
  char full[64], half[32];
  vt_sha256_easy_hash_hex(reinterpret_cast<const uint8_t*>(text.data()), text.size(), full);
  vt_sha256_easy_hash_hex_16(reinterpret_cast<const uint8_t*>(text.data()), text.size(), half);
  EXPECT_EQ(std::string(half, 32), "f39dac6cbaba535e2c207cd0cd8f1549");
  EXPECT_EQ(std::string(full, 32), std::string(half, 32));
}

TEST(Sm3, OneShotWritesRequestedLengthOnly) {
  uint8_t digest[33];
  std::fill(std::begin(digest), std::end(digest), 0xEE);
  EXPECT_EQ(vt_sm3_hash(reinterpret_cast<const uint8_t*>("abc"), 3, digest, 16), 0);
  EXPECT_EQ(ToHex(digest, 16), "66c7f0f462eeedd9d1f2d46bdc10e4e2");
  EXPECT_EQ(digest[16], 0xEE);
  EXPECT_EQ(vt_sm3_hash(reinterpret_cast<const uint8_t*>("abc"), 3, digest, 0), -1);
  EXPECT_EQ(vt_sm3_hash(reinterpret_cast<const uint8_t*>("abc"), 3, digest, 33), -1);
}

// RFC 4648 section 10.
TEST(Base64, ReproducesRfc4648Vectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(vt_base64_encode(reinterpret_cast<const uint8_t*>(plain.data()), plain.size()), encoded);
    const auto decoded = vt_base64_decode(encoded.data(), encoded.size());
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), plain);
  }
}

}  // namespace
