// The SM4 engines agree: the S-box through the AES instructions gives the table's bytes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codec_test_util.h"
#include "sm4.h"

namespace {

using codec_test::FromHex;
using codec_test::ToHex;

// The fixed seed makes the bytes the same on each run, so a mismatch can be reproduced from the
// block count alone.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<uint8_t>(gen());
  return bytes;
}

TEST(Sm4EngineVectors, EveryEngineReproducesTheStandardExample) {
  // These 16 bytes serve as both the key and the plaintext.
  const auto key = FromHex("0123456789abcdeffedcba9876543210");
  Sm4RoundKeys keys;
  vt_sm4_prepare_key(key.data(), &keys);
  // Eight copies, so that each engine takes the block through its widest path.
  std::vector<uint8_t> blocks;
  // Equal copies cannot reveal blocks swapped within a batch; the random blocks in the next test
  // do.
  for (int i = 0; i < 8; ++i) blocks.insert(blocks.end(), key.begin(), key.end());
  // No check for the processor's instructions guards this loop, so the expected bytes are required
  // for all three values everywhere.
  for (Sm4Engine engine : {Sm4Engine::kPortable, Sm4Engine::kHardware, Sm4Engine::kWide}) {
    std::vector<uint8_t> sealed(blocks.size());
    vt_sm4_crypt_blocks(keys.encrypt, blocks.data(), sealed.data(), 8, engine);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(ToHex(std::vector<uint8_t>(sealed.begin() + 16 * i, sealed.begin() + 16 * i + 16)),
                "681edf34d206965e86b3e94f536e4246");
    }
    // Decryption is the same routine with the other round keys. It runs in place, so input and
    // output may be the same buffer.
    vt_sm4_crypt_blocks(keys.decrypt, sealed.data(), sealed.data(), 8, engine);
    EXPECT_EQ(sealed, blocks);
  }
}

class Sm4Engines : public ::testing::TestWithParam<Sm4Engine> {};

TEST_P(Sm4Engines, MatchesPortableOnRandomBlocks) {
  if (!vt_sm4_has_engine(GetParam())) GTEST_SKIP() << "this processor lacks the engine's instructions";
  // Counts below, at and across the batches of 4, 8, 16 and 32 blocks.
  for (size_t blocks : {1u, 3u, 4u, 5u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 44u, 52u, 69u, 100u}) {
    const auto key = RandomBytes(16, static_cast<uint32_t>(blocks));
    // The offset of 1000 keeps the data from starting with the same bytes as the key.
    const auto data = RandomBytes(16 * blocks, static_cast<uint32_t>(blocks + 1000));
    Sm4RoundKeys keys;
    vt_sm4_prepare_key(key.data(), &keys);
    std::vector<uint8_t> fast(data.size()), portable(data.size());
    for (const uint32_t* round_keys : {keys.encrypt, keys.decrypt}) {
      vt_sm4_crypt_blocks(round_keys, data.data(), fast.data(), blocks, GetParam());
      vt_sm4_crypt_blocks(round_keys, data.data(), portable.data(), blocks, Sm4Engine::kPortable);
      ASSERT_EQ(fast, portable) << blocks << " blocks";
    }
  }
}

// The portable engine is left out because it is the reference.
INSTANTIATE_TEST_SUITE_P(Engines, Sm4Engines, ::testing::Values(Sm4Engine::kHardware, Sm4Engine::kWide),
                         [](const auto& info) { return info.param == Sm4Engine::kWide ? "Wide" : "Hardware"; });

}  // namespace
