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

// The standard fixes the output sequence of mt19937, so a seed gives the same bytes on every
// platform and a failure that prints its seed can be repeated. Each byte is the low eight bits of
// one 32-bit draw.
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
  // Input and output are the same area here, so the function must also work in place.
  vt_sm4_dec_ecb(key.data(), block.data(), block.data(), 16);
  EXPECT_EQ(block, key);

  Sm4RoundKeys keys;
  vt_sm4_prepare_key(key.data(), &keys);
  // The same block as four big-endian words: the bytes 01 23 45 67 become 0x01234567. This checks
  // the word-level function and the key schedule without any loading of bytes.
  const uint32_t in[4] = {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210};
  uint32_t out[4];
  vt_sm4_crypt(in, out, keys.encrypt);
  const uint32_t expected[4] = {0x681EDF34, 0xD206965E, 0x86B3E94F, 0x536E4246};
  EXPECT_TRUE(std::equal(out, out + 4, expected));
}

// Unlike Sm4Engines below, this test has no vt_sm4_has_engine check. It therefore also requires
// vt_sm4_crypt_blocks to give the right result when asked for an engine whose instructions the
// processor lacks.
TEST(Sm4EngineVectors, EveryEngineReproducesTheStandardExample) {
  const auto key = FromHex("0123456789abcdeffedcba9876543210");
  Sm4RoundKeys keys;
  vt_sm4_prepare_key(key.data(), &keys);
  // Eight copies, so that each engine takes the block through its widest path.
  std::vector<uint8_t> blocks;
  for (int i = 0; i < 8; ++i) blocks.insert(blocks.end(), key.begin(), key.end());
  for (Sm4Engine engine : {Sm4Engine::kPortable, Sm4Engine::kHardware, Sm4Engine::kWide}) {
    std::vector<uint8_t> sealed(blocks.size());
    vt_sm4_crypt_blocks(keys.encrypt, blocks.data(), sealed.data(), 8, engine);
    for (int i = 0; i < 8; ++i) {
      // Block i covers bytes 16 * i to 16 * i + 15, so the last one, i = 7, covers 112 to 127.
      // Checking each block apart catches a lane that is mixed up or left out.
      EXPECT_EQ(ToHex(std::vector<uint8_t>(sealed.begin() + 16 * i, sealed.begin() + 16 * i + 16)),
                "681edf34d206965e86b3e94f536e4246");
    }
    // SM4 decrypts with the same rounds as it encrypts and only the order of the round keys
    // differs, so the direction is chosen by the schedule passed in. The call runs in place over
    // all eight blocks.
    vt_sm4_crypt_blocks(keys.decrypt, sealed.data(), sealed.data(), 8, engine);
    EXPECT_EQ(sealed, blocks);
  }
}

// The parameter is the engine to be compared; the portable one is the reference and is not a
// parameter itself.
class Sm4Engines : public ::testing::TestWithParam<Sm4Engine> {};

TEST_P(Sm4Engines, MatchesPortableOnRandomBlocks) {
  // The skip leaves the test body at once, so a processor without the instructions reports the
  // case as skipped and not as passed.
  if (!vt_sm4_has_engine(GetParam())) GTEST_SKIP() << "this processor lacks the engine's instructions";
  // Counts below, at and across the batches of 4, 8, 16 and 32 blocks.
  for (size_t blocks : {1u, 3u, 4u, 5u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 44u, 52u, 69u, 100u}) {
    // The seeds follow from the count: 44 blocks use seed 44 for the key and 1044 for the data.
    // Were they equal, the key would be the same as the first data block.
    const auto key = RandomBytes(16, static_cast<uint32_t>(blocks));
    const auto data = RandomBytes(16 * blocks, static_cast<uint32_t>(blocks + 1000));
    Sm4RoundKeys keys;
    vt_sm4_prepare_key(key.data(), &keys);
    std::vector<uint8_t> fast(data.size()), portable(data.size());
    // Both schedules run over the same random data. That is valid for decryption too, since any 16
    // bytes form a possible ciphertext block.
    for (const uint32_t* round_keys : {keys.encrypt, keys.decrypt}) {
      vt_sm4_crypt_blocks(round_keys, data.data(), fast.data(), blocks, GetParam());
      vt_sm4_crypt_blocks(round_keys, data.data(), portable.data(), blocks, Sm4Engine::kPortable);
      ASSERT_EQ(fast, portable) << blocks << " blocks";
    }
  }
}

// The function gives each case a readable suffix in place of a number. Suffixes must be unique
// within the suite, and anything other than kWide is called "Hardware", so a further engine in the
// list needs its own branch here.
INSTANTIATE_TEST_SUITE_P(Engines, Sm4Engines, ::testing::Values(Sm4Engine::kHardware, Sm4Engine::kWide),
                         [](const auto& info) { return info.param == Sm4Engine::kWide ? "Wide" : "Hardware"; });

TEST(Sm4, ReproducesMillionRoundExample) {
  const auto key = FromHex("0123456789abcdeffedcba9876543210");
  Sm4RoundKeys keys;
  vt_sm4_prepare_key(key.data(), &keys);
  // The plaintext of the example equals its key, so the chain of encryptions starts from a copy of
  // the key.
  std::vector<uint8_t> block = key;
  // Each result is the input of the next call, so one wrong bit in any call spoils the final
  // block. The round keys are prepared once, outside the loop, and no engine is named, which
  // leaves the choice to the library.
  for (int i = 0; i < 1000000; ++i) vt_sm4_crypt_blocks(keys.encrypt, block.data(), block.data(), 1);
  EXPECT_EQ(ToHex(block), "595298c7c6fd271f0402f804c33d3f66");
}

// Many blocks at once take the interleaved path; each must equal the block alone.
TEST(Sm4, ManyBlocksMatchBlockByBlock) {
  const auto key = RandomBytes(16, 1);
  // Thirteen is 8 + 4 + 1, so the count is no multiple of a batch size and leaves a single block
  // over.
  const auto data = RandomBytes(16 * 13, 2);
  Sm4RoundKeys keys;
  vt_sm4_prepare_key(key.data(), &keys);
  std::vector<uint8_t> together(data.size()), single(data.size());
  vt_sm4_crypt_blocks(keys.encrypt, data.data(), together.data(), 13);
  for (size_t i = 0; i < 13; ++i) {
    vt_sm4_crypt_blocks(keys.encrypt, data.data() + 16 * i, single.data() + 16 * i, 1);
  }
  EXPECT_EQ(together, single);
  // Decrypting in place demands that a batch is read completely before its output overwrites it.
  vt_sm4_crypt_blocks(keys.decrypt, together.data(), together.data(), 13);
  EXPECT_EQ(together, data);
}

// All three are hexadecimal text. The cipher is compared with the output of ToHex as text, so it
// must be written in lower case.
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
  // One expansion serves both engines and both directions, so the layout of the round keys must
  // suit the portable and the hardware code alike.
  vt_aes_key_expansion(key.data(), &keys);
  for (AesEngine engine : {AesEngine::kPortable, AesEngine::kHardware}) {
    std::vector<uint8_t> block(16);
    vt_aes_encrypt_blocks(keys, plain.data(), block.data(), 1, engine);
    EXPECT_EQ(ToHex(block), GetParam().cipher);
    vt_aes_decrypt_blocks(keys, block.data(), block.data(), 1, engine);
    EXPECT_EQ(block, plain);
  }
  std::vector<uint8_t> block(16);
  // These functions take the raw key and expand it themselves. The input comes before the key, the
  // reverse of vt_sm4_enc_ecb, and both are byte pointers, so the compiler would not notice a
  // swap.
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
    // The counts run 1, 4, 7 and so on up to 58. The first eight of them already leave each
    // remainder from 0 to 7 when divided by eight, so every length of a leftover after the full
    // batches occurs.
    const size_t blocks = 1 + seed * 3;  // crosses the eight-block batches
    // Data seeds 100 to 119 stay apart from key seeds 0 to 19, so no key repeats the start of its
    // data.
    const auto data = RandomBytes(16 * blocks, seed + 100);
    AesRoundKeys keys;
    vt_aes_key_expansion(key.data(), &keys);
    std::vector<uint8_t> hardware(data.size()), portable(data.size());
    vt_aes_encrypt_blocks(keys, data.data(), hardware.data(), blocks, AesEngine::kHardware);
    vt_aes_encrypt_blocks(keys, data.data(), portable.data(), blocks, AesEngine::kPortable);
    ASSERT_EQ(hardware, portable) << "seed " << seed;
    // Decryption starts again from the random data and not from the ciphertext above, so its
    // result does not depend on the encryption. The two output areas are simply overwritten.
    vt_aes_decrypt_blocks(keys, data.data(), hardware.data(), blocks, AesEngine::kHardware);
    vt_aes_decrypt_blocks(keys, data.data(), portable.data(), blocks, AesEngine::kPortable);
    ASSERT_EQ(hardware, portable) << "seed " << seed;
  }
}

// The two function pointers let one test body serve both ciphers. Plain and cipher are compared as
// text with the output of ToHex and so must be in lower case; name becomes the suffix of the test
// name.
struct CbcVector {
  const char* name;
  codec_test::CbcChain encrypt;
  codec_test::CbcChain decrypt;
  const char* key;
  const char* iv;
  const char* plain;
  const char* cipher;
};

class CbcVectors : public ::testing::TestWithParam<CbcVector> {};

// Chained CBC in both directions, into another area and in place; five bytes after the last
// whole block are no block of their own and stay as they were.
TEST_P(CbcVectors, ReproducesPublishedExampleInBothDirections) {
  const auto key = FromHex(GetParam().key), iv = FromHex(GetParam().iv);
  const auto plain = FromHex(GetParam().plain);
  // These five values differ from the 0xEE filler below, so a tail that was copied to the output
  // can be told from one that was left alone.
  const std::vector<uint8_t> tail = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5};
  std::vector<uint8_t> input = plain;
  input.insert(input.end(), tail.begin(), tail.end());
  // The size of the plaintext marks where the whole blocks end: 32 of 37 bytes for the SM4
  // example, 64 of 69 for AES.
  auto whole_blocks = [&](const std::vector<uint8_t>& bytes) { return ToHex(bytes.data(), plain.size()); };
  auto trailing = [&](const std::vector<uint8_t>& bytes) {
    return std::vector<uint8_t>(bytes.begin() + plain.size(), bytes.end());
  };

  std::vector<uint8_t> sealed(input.size(), 0xEE);
  // The length passed includes the five extra bytes, so it is the function that has to round down
  // to whole blocks.
  GetParam().encrypt(key.data(), iv.data(), input.data(), sealed.data(), input.size());
  EXPECT_EQ(whole_blocks(sealed), GetParam().cipher);
  EXPECT_EQ(trailing(sealed), std::vector<uint8_t>(tail.size(), 0xEE));
  std::vector<uint8_t> opened(input.size(), 0xEE);
  GetParam().decrypt(key.data(), iv.data(), sealed.data(), opened.data(), sealed.size());
  EXPECT_EQ(whole_blocks(opened), GetParam().plain);

  std::vector<uint8_t> in_place = input;
  GetParam().encrypt(key.data(), iv.data(), in_place.data(), in_place.data(), in_place.size());
  EXPECT_EQ(whole_blocks(in_place), GetParam().cipher);
  // CBC decryption combines each block with the ciphertext block before it. In place, that block
  // has already been overwritten with plaintext, so the function has to keep a copy of it.
  GetParam().decrypt(key.data(), iv.data(), in_place.data(), in_place.data(), in_place.size());
  // The comparison covers the tail as well, which shows that neither in-place pass changed it.
  EXPECT_EQ(in_place, input);
}

INSTANTIATE_TEST_SUITE_P(
    Published, CbcVectors,
    ::testing::Values(
        // The SM4 example has equal first and last plaintext blocks; chaining makes their
        // ciphertext blocks differ.
        CbcVector{"sm4", codec_test::Sm4CbcEncrypt, codec_test::Sm4CbcDecrypt,
                  "0123456789abcdeffedcba9876543210", "000102030405060708090a0b0c0d0e0f",
                  "aaaaaaaabbbbbbbbccccccccddddddddeeeeeeeeffffffffaaaaaaaabbbbbbbb",
                  "78ebb11cc40b0a48312aaeb2040244cb4cb7016951909226979b0d15dc6a8f6d"},
        // NIST SP 800-38A, F.2.1 and F.2.2.
        CbcVector{"aes128", codec_test::AesCbcEncrypt, codec_test::AesCbcDecrypt,
                  "2b7e151628aed2a6abf7158809cf4f3c", "000102030405060708090a0b0c0d0e0f",
                  "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                  "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
                  "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                  "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"}),
    [](const auto& info) { return std::string(info.param.name); });

// A count of zero or less gives empty text.
std::string Repeat(const std::string& part, int times) {
  std::string whole;
  for (int i = 0; i < times; ++i) whole += part;
  return whole;
}

// The message is a std::string, so that it can be built at run time, such as a million letters,
// and carries its own length. The hex text must be in lower case to match ToHex.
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
  // The index i walks through the sizes again and again while the position at decides the end. An
  // empty message makes no update call at all, so finish directly follows start. At least one size
  // in a list must be above zero, or the loop would not advance.
  for (size_t i = 0; at < message.size(); ++i) {
    // The last chunk is cut to what is left: with sizes {1, 64, 3} a message of 64 bytes is fed as
    // 1 and then 63.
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
  // A lambda without captures converts to the plain function pointer that DigestHex takes; this
  // one fixes the output length at 32.
  return DigestHex(chunks, message, vt_sm3_init, vt_sm3_update,
                   [](DigestContext* ctx, uint8_t* out) { vt_sm3_final(ctx, out, 32); });
}

std::string Sha256Hex(const std::vector<size_t>& chunks, const std::string& message) {
  return DigestHex(
      chunks, message, vt_sha256_init,
      [](DigestContext* ctx, const uint8_t* data, size_t n) { vt_sha256_update(ctx, data, n); },
      [](DigestContext* ctx, uint8_t* out) {
        // The digest is read only after the context is finalized; the lambda joins both calls into
        // the one finish step of DigestHex.
        vt_sha256_finalize(ctx);
        vt_sha256_read(ctx, out);
      });
}

// Fed whole and in chunks that straddle the block and padding boundaries.
const std::vector<std::vector<size_t>> kChunkSizes = {{}, {1}, {55}, {56}, {63}, {64}, {65}, {1, 64, 3}};

class Sm3Vectors : public ::testing::TestWithParam<DigestVector> {};

TEST_P(Sm3Vectors, ReproducesStandardExamples) {
  // The 64-byte example is split into 63 + 1 by the size 63, while 64 and 65 feed it in one call.
  // The three bytes of "abc" are split only by the lists that begin with 1.
  for (const auto& chunks : kChunkSizes) {
    // The failure text shows 0 for a message fed whole and otherwise the first size of the list.
    EXPECT_EQ(Sm3Hex(chunks, GetParam().message), GetParam().hex)
        << "chunks of " << (chunks.empty() ? 0 : chunks[0]);
  }
}

// Piecewise without a context: bytes given to start and to continue (whole blocks), the rest
// to finish; and the whole message at once.
TEST_P(Sm3Vectors, ReproducesStandardExamplesPiecewise) {
  const auto* data = reinterpret_cast<const uint8_t*>(GetParam().message.data());
  const size_t total = GetParam().message.size();
  // The first split leaves everything to finish. The other two hand one block to start or to
  // continue, which for the 64-byte example leaves finish no bytes but only the padding.
  const std::pair<size_t, size_t> splits[] = {{0, 0}, {64, 0}, {0, 64}};
  for (const auto& [start, middle] : splits) {
    // A split that needs more bytes than the message has is passed over, so "abc" runs only with
    // {0, 0}.
    if (start + middle > total) continue;
    uint8_t chain[32];
    // The array chain carries the state from call to call: start fills it, continue and finish
    // read it and write it back. The order is therefore fixed, and without start the later calls
    // would read uninitialized bytes.
    ASSERT_EQ(vt_sm3_hash_flag(data, start, total, chain, 32, kSm3Start), 0);
    ASSERT_EQ(vt_sm3_hash_flag(data + start, middle, total, chain, 32, kSm3Continue), 0);
    // SM3 padding holds the length of the whole message, which finish cannot tell from its own
    // bytes; total supplies it.
    ASSERT_EQ(vt_sm3_hash_flag(data + start + middle, total - start - middle, total, chain, 32, kSm3Finish), 0);
    EXPECT_EQ(ToHex(chain, 32), GetParam().hex) << "start " << start << ", continue " << middle;
  }
  uint8_t whole[32];
  ASSERT_EQ(vt_sm3_hash_flag(data, total, total, whole, 32, kSm3Whole), 0);
  EXPECT_EQ(ToHex(whole, 32), GetParam().hex);
}

// Sixteen times "abcd" is 64 bytes, exactly one block, so the padding needs a second block.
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

// The examples meet the padding in different ways. The empty message is padding only. The 56 bytes
// of "two_blocks" need 56 + 1 + 8 = 65 bytes with marker and length, one more than a block holds.
// A million bytes are exactly 15625 blocks, so the padding forms a block of its own.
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
    // Both states start from the same arbitrary words and not from the initial value of SHA-256,
    // as the block functions must work from any state. The product wraps modulo 2^32; seed 0 gives
    // the words 0 to 7.
    for (int i = 0; i < 8; ++i) hardware[i] = portable[i] = static_cast<uint32_t>(seed * 0x9E3779B9u + i);
    // The block function updates the eight state words in place and adds no padding, so the data
    // must be whole 64-byte blocks.
    vt_sha256_blocks_hardware(hardware, data.data(), blocks);
    vt_sha256_blocks_portable(portable, data.data(), blocks);
    // Plain arrays would be compared by address; as vectors they are compared, and printed on
    // failure, word by word.
    ASSERT_EQ(std::vector<uint32_t>(hardware, hardware + 8), std::vector<uint32_t>(portable, portable + 8))
        << "seed " << seed;
  }
}

TEST(Sha256, ShortHexIsPrefixOfFullHex) {
  const std::string text = "abcdefghijklmnop";
  // The arrays have room for the digits only, with no terminating zero. That is why the strings
  // below are built with an explicit length.
  char full[64], half[32];
  vt_sha256_easy_hash_hex(reinterpret_cast<const uint8_t*>(text.data()), text.size(), full);
  vt_sha256_easy_hash_hex_16(reinterpret_cast<const uint8_t*>(text.data()), text.size(), half);
  EXPECT_EQ(std::string(half, 32), "f39dac6cbaba535e2c207cd0cd8f1549");
  EXPECT_EQ(std::string(full, 32), std::string(half, 32));
}

TEST(Sm3, OneShotWritesRequestedLengthOnly) {
  // With 33 bytes there is still room in the array for the largest length tried below, even if the
  // call were to accept it.
  uint8_t digest[33];
  std::fill(std::begin(digest), std::end(digest), 0xEE);
  EXPECT_EQ(vt_sm3_hash(reinterpret_cast<const uint8_t*>("abc"), 3, digest, 16), 0);
  EXPECT_EQ(ToHex(digest, 16), "66c7f0f462eeedd9d1f2d46bdc10e4e2");
  EXPECT_EQ(digest[16], 0xEE);
  // The valid output lengths are 1 to 32; the values just outside, 0 and 33, return -1.
  EXPECT_EQ(vt_sm3_hash(reinterpret_cast<const uint8_t*>("abc"), 3, digest, 0), -1);
  EXPECT_EQ(vt_sm3_hash(reinterpret_cast<const uint8_t*>("abc"), 3, digest, 33), -1);
}

// The chaining value travels big-endian in the output area: a start over no bytes leaves the
// standard's initial value there.
TEST(Sm3Piecewise, StartCarriesTheChainingValueInTheOutput) {
  uint8_t chain[32];
  // With a length of zero the null data pointer must not be read.
  ASSERT_EQ(vt_sm3_hash_flag(nullptr, 0, 0, chain, 32, kSm3Start), 0);
  EXPECT_EQ(ToHex(chain, 32), "7380166f4914b2b9172442d7da8a0600a96f30bc163138aae38dee4db0fb0e4e");
}

TEST(Sm3Piecewise, RefusesBadLengthsAndIgnoresUnknownFlags) {
  const std::string text(130, 'q');
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  struct Case {
    const char* what;
    size_t length, total, out_length;
    int flag;
    int rc;
  };
  // Start and continue take only multiples of 64 bytes, and a whole message needs at least total
  // bytes. An unknown flag is no error: it returns 0 and, like the refusals, writes nothing.
  std::vector<Case> cases = {
      {"start with a part of a block", 63, 63, 32, kSm3Start, -1},
      {"start with a block and a byte", 65, 65, 32, kSm3Start, -1},
      {"continue with a part of a block", 100, 130, 32, kSm3Continue, -1},
      {"whole message longer than the bytes given", 10, 11, 32, kSm3Whole, -1},
      {"unknown flag", 64, 64, 32, 4, 0},
      {"negative flag", 64, 64, 32, -1, 0},
  };
  // The input of 64 bytes is valid for each flag, so the output length alone causes the refusal.
  for (int flag : {kSm3Whole, kSm3Start, kSm3Continue, kSm3Finish}) {
    cases.push_back({"no output bytes", 64, 64, 0, flag, -1});
    cases.push_back({"more than 32 output bytes", 64, 64, 33, flag, -1});
  }
  for (const Case& c : cases) {
    // Forty bytes leave room beyond the 33 requested at most, so a wrong write would land inside
    // the array and show in the count.
    uint8_t out[40];
    std::fill(std::begin(out), std::end(out), 0xEE);
    EXPECT_EQ(vt_sm3_hash_flag(data, c.length, c.total, out, c.out_length, c.flag), c.rc) << c.what << ", flag " << c.flag;
    EXPECT_EQ(std::count(std::begin(out), std::end(out), 0xEE), 40) << c.what << ", flag " << c.flag;
  }
}

TEST(Sm3Piecewise, WholeDigestsThePrefixAndWritesTheRequestedLength) {
  uint8_t out[32];
  std::fill(std::begin(out), std::end(out), 0xEE);
  // Six bytes are given but total is 3, so only "abc" is digested; the expected text is the first
  // half of its digest.
  ASSERT_EQ(vt_sm3_hash_flag(reinterpret_cast<const uint8_t*>("abcdef"), 6, 3, out, 16, kSm3Whole), 0);
  EXPECT_EQ(ToHex(out, 16), "66c7f0f462eeedd9d1f2d46bdc10e4e2");
  EXPECT_EQ(std::count(out + 16, out + 32, 0xEE), 16);
}

// RFC 4648 section 10.
TEST(Base64, ReproducesRfc4648Vectors) {
  // The lengths cover each remainder modulo three: one byte left over gives two padding signs, two
  // give one, none gives none. "foob" splits into "foo", which is "Zm9v", and "b", which is
  // "Yg==".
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
