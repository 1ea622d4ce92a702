// SM2 through the exported functions: key pairs, seeds, signatures, encryption in both
// orders, capacities, tampering, the random source behind nonces and keys, and random
// characters.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base64.h"
#include "codec_test_util.h"
#include "sdkcore.h"
#include "sm2.h"
#include "veltor_sdkcore_common.h"

namespace {

using codec_test::Area;
using codec_test::FromHex;
using codec_test::ToHex;

// Both members hold Base64 text as the library hands it over, 44 and 88 characters long, so they
// go back into later calls without conversion.
struct KeyPair {
  std::string private_key;
  std::string public_key;
};

KeyPair MakeKeyPair() {
  // Both areas are larger than the texts expected in them, so the two length checks tell a
  // reported length from a mere capacity.
  Area private_area(100), public_area(100);
  EXPECT_EQ(vt_sdkcore_sm2_make_key(private_area.out(), private_area.len_ptr(), public_area.out(),
                                    public_area.len_ptr()), 0);
  EXPECT_EQ(private_area.len, 44u);
  EXPECT_EQ(public_area.len, 88u);
  return {private_area.Result(), public_area.Result()};
}

// The signature stays empty unless rc is 0, while the digest is read from its area whatever the
// outcome. Check rc before relying on either.
struct Signed {
  int32_t rc;
  std::string digest;
  std::string signature;
};

Signed Sign(const std::string& message, const std::string& private_key) {
  Area digest(100), signature(100);
  const int32_t rc = vt_sdkcore_sm2_sign(message.data(), static_cast<uint32_t>(message.size()),
                                         private_key.data(), static_cast<uint32_t>(private_key.size()),
                                         digest.out(), digest.len_ptr(), signature.out(), signature.len_ptr());
  return {rc, digest.Result(), rc == 0 ? signature.Result() : std::string()};
}

// Takes the digest rather than the message, so a test can pair any digest with any signature. The
// code is returned unchecked because many callers expect a refusal, which is -1; 0 means accepted.
int32_t Verify(const std::string& digest, const std::string& signature, const std::string& public_key) {
  return vt_sdkcore_sm2_verify(digest.data(), static_cast<uint32_t>(digest.size()), signature.data(),
                               static_cast<uint32_t>(signature.size()), public_key.data(),
                               static_cast<uint32_t>(public_key.size()));
}

// The result is Base64 of the message plus 96 bytes, and 2n + 200 characters leave room for that
// at any length: 200 bytes become 296 raw bytes and 396 characters, against an area of 600. A
// failed call is recorded here, but the caller still goes on with whatever the area holds.
std::string Encrypt(const std::string& message, const std::string& public_key, int32_t mode) {
  Area area(static_cast<uint32_t>(2 * message.size() + 200));
  EXPECT_EQ(vt_sdkcore_sm2_encrypt(message.data(), static_cast<uint32_t>(message.size()), public_key.data(),
                                   static_cast<uint32_t>(public_key.size()), area.out(), area.len_ptr(), mode), 0);
  return area.Result();
}

// A failed call gives an empty message, so tests with a non-empty text may compare the message
// alone and still notice a failure.
struct Decrypted {
  int32_t rc;
  std::string message;
};

// The default capacity exceeds the longest message used here, 200 bytes; a smaller one can be
// passed to probe the limit. The guard is checked on refusals too, so every tampering test also
// shows that nothing was written past the area.
Decrypted Decrypt(const std::string& cipher, const std::string& private_key, int32_t mode, uint32_t capacity = 500) {
  Area area(capacity);
  const int32_t rc = vt_sdkcore_sm2_decrypt(cipher.data(), static_cast<uint32_t>(cipher.size()), private_key.data(),
                                            static_cast<uint32_t>(private_key.size()), area.out(), area.len_ptr(), mode);
  EXPECT_TRUE(area.GuardIntact());
  return {rc, rc == 0 ? area.Result() : std::string()};
}

// Base64 and Bytes let a test change a raw byte and encode it again. The text then stays well
// formed, and a refusal is due to the changed value and not to broken Base64.
std::string Base64(const std::vector<uint8_t>& bytes) { return vt_base64_encode(bytes.data(), bytes.size()); }
std::vector<uint8_t> Bytes(const std::string& base64) { return vt_base64_decode(base64.data(), base64.size()); }

TEST(Sm2, GeneratedPairSignsAndVerifies) {
  const KeyPair pair = MakeKeyPair();
  const Signed s = Sign("message to sign", pair.private_key);
  ASSERT_EQ(s.rc, 0);
  EXPECT_EQ(s.digest.size(), 44u);
  EXPECT_EQ(s.signature.size(), 88u);
  EXPECT_EQ(Verify(s.digest, s.signature, pair.public_key), 0);

  // The area is exactly as long as the text, so the call must not need room for a terminator. The
  // hash call gets no key, so equality shows that the digest from signing has no public key mixed
  // in.
  Area hash(44);
  ASSERT_EQ(vt_sdkcore_sm2_hash("message to sign", 15, hash.out(), hash.len_ptr()), 0);
  EXPECT_EQ(hash.Result(), s.digest);

  // Each refusal changes one part of a valid triple: first the digest, then the public key.
  const Signed other = Sign("another message", pair.private_key);
  EXPECT_EQ(Verify(other.digest, s.signature, pair.public_key), -1);
  EXPECT_EQ(Verify(s.digest, s.signature, MakeKeyPair().public_key), -1);
}

TEST(Sm2, TwoGeneratedPairsDiffer) {
  const KeyPair first = MakeKeyPair(), second = MakeKeyPair();
  EXPECT_NE(first.private_key, second.private_key);
  EXPECT_NE(first.public_key, second.public_key);
}

TEST(Sm2, VerificationRefusesDamagedOrMisSizedInput) {
  const KeyPair pair = MakeKeyPair();
  const Signed s = Sign("text", pair.private_key);
  auto signature = Bytes(s.signature);
  // Byte 40 lies in the second 32-byte half of the signature; the size stays 64, so only the value
  // is wrong.
  signature[40] ^= 1;
  EXPECT_EQ(Verify(s.digest, Base64(signature), pair.public_key), -1);
  auto digest = Bytes(s.digest);
  // 31 bytes still encode to 44 characters, as 32 do, so only the decoded length can give this
  // digest away.
  EXPECT_EQ(Verify(Base64({digest.begin(), digest.begin() + 31}), s.signature, pair.public_key), -1);
  // 80 characters decode to 60 bytes, four short of a signature.
  EXPECT_EQ(Verify(s.digest, s.signature.substr(0, 80), pair.public_key), -1);
  // The size is right here, so the refusal has to come from the values: both numbers must be at
  // least 1.
  EXPECT_EQ(Verify(s.digest, Base64(std::vector<uint8_t>(64, 0)), pair.public_key), -1);  // r = s = 0
  EXPECT_EQ(Verify(s.digest, s.signature, pair.private_key), -1);
}

TEST(Sm2, SeedGivesMatchingDeterministicPair) {
  const std::string seed = "a seed text for key derivation";
  // The areas fit the texts exactly. The private and the public key come from two separate calls
  // that share only the seed, so they match only if both calls derive the same number; signing
  // with one and verifying with the other below proves it.
  Area private_key(44), public_key(88), again(44);
  ASSERT_EQ(vt_sdkcore_sm2_private_key(seed.data(), static_cast<uint32_t>(seed.size()), private_key.out(), private_key.len_ptr()), 0);
  ASSERT_EQ(vt_sdkcore_sm2_public_key(seed.data(), static_cast<uint32_t>(seed.size()), public_key.out(), public_key.len_ptr()), 0);
  ASSERT_EQ(vt_sdkcore_sm2_private_key(seed.data(), static_cast<uint32_t>(seed.size()), again.out(), again.len_ptr()), 0);
  EXPECT_EQ(private_key.Whole(), again.Whole());

  // The key is SM3 of the seed followed by the counter 1 (one block of the key derivation).
  std::string counted = seed + std::string("\0\0\0\1", 4);
  unsigned char d[32];
  unsigned int d_length = 0;
  ASSERT_EQ(EVP_Digest(counted.data(), counted.size(), d, &d_length, EVP_sm3(), nullptr), 1);
  EXPECT_EQ(private_key.Result(), Base64(std::vector<uint8_t>(d, d + 32)));

  const Signed s = Sign("signed with a derived key", private_key.Result());
  ASSERT_EQ(s.rc, 0);
  EXPECT_EQ(Verify(s.digest, s.signature, public_key.Result()), 0);
}

TEST(Sm2, SeedLongerThan384BytesIsRefused) {
  const std::string longest(384, 's'), too_long(385, 's');
  // Both functions have the same signature, so one loop covers them. The refused call comes first,
  // because the area can only be seen untouched before the accepted call fills it. Reusing the
  // area also requires that the refusal did not shrink the length.
  for (auto derive : {vt_sdkcore_sm2_private_key, vt_sdkcore_sm2_public_key}) {
    Area area(100);
    EXPECT_EQ(derive(too_long.data(), 385, area.out(), area.len_ptr()), -2);
    EXPECT_TRUE(area.Untouched());
    EXPECT_EQ(derive(longest.data(), 384, area.out(), area.len_ptr()), 0);
  }
}

TEST(Sm2, PrivateKeyAreaOf43BytesIsTooSmall) {
  Area private_area(43), public_area(88);
  EXPECT_EQ(vt_sdkcore_sm2_make_key(private_area.out(), private_area.len_ptr(), public_area.out(), public_area.len_ptr()), -2);
  EXPECT_TRUE(private_area.GuardIntact());
  Area derived(43);
  EXPECT_EQ(vt_sdkcore_sm2_private_key("seed", 4, derived.out(), derived.len_ptr()), -2);
  // An area that is too small is cleared, so no part of the key remains in it. This differs from a
  // seed that is too long, which leaves the area as it was.
  EXPECT_EQ(derived.Whole(), std::string(43, '\0'));
  Area public_short(87);
  EXPECT_EQ(vt_sdkcore_sm2_public_key("seed", 4, public_short.out(), public_short.len_ptr()), -2);
}

// The parameter is the mode passed to both encryption and decryption. Mode 1 places the check
// value C3 before the encrypted text C2, mode 0 after it; the point C1 takes the first 64 bytes in
// both.
class Sm2Modes : public ::testing::TestWithParam<int32_t> {};

TEST_P(Sm2Modes, EncryptionRoundTripsAndRefusesTampering) {
  const KeyPair pair = MakeKeyPair();
  // The lengths cover a single byte, exactly one 32-byte block of key stream, a zero byte inside
  // the text, and 200 bytes, which need seven blocks with the last one cut.
  for (const std::string& message : {std::string("x"), std::string(32, 'y'), std::string("z\0z", 3), std::string(200, 'w')}) {
    const std::string cipher = Encrypt(message, pair.public_key, GetParam());
    // The 96 extra bytes are the 64 of the point and the 32 of the check value; the text itself is
    // not padded.
    EXPECT_EQ(Bytes(cipher).size(), message.size() + 96);
    const Decrypted opened = Decrypt(cipher, pair.private_key, GetParam());
    ASSERT_EQ(opened.rc, 0);
    EXPECT_EQ(opened.message, message);
  }
  // One changed byte in C2 or C3 fails the check value.
  const std::string message = "tamper with me";
  const auto cipher = Bytes(Encrypt(message, pair.public_key, GetParam()));
  // For the 14-byte message, mode 1 has C3 at 64 to 95 and C2 at 96 to 109, while mode 0 has C2 at
  // 64 to 77 and C3 at 78 to 109. The loop damages the first and last byte of each part, starting
  // from a fresh copy every time.
  const size_t c2 = GetParam() == 1 ? 96 : 64, c3 = GetParam() == 1 ? 64 : 64 + message.size();
  for (size_t at : {c2, c2 + message.size() - 1, c3, c3 + 31}) {
    auto damaged = cipher;
    damaged[at] ^= 0x01;
    EXPECT_EQ(Decrypt(Base64(damaged), pair.private_key, GetParam()).rc, -1) << "byte " << at;
  }
  // Fewer than 96 bytes, and another key.
  EXPECT_EQ(Decrypt(Base64(std::vector<uint8_t>(cipher.begin(), cipher.begin() + 95)), pair.private_key, GetParam()).rc, -1);
  EXPECT_EQ(Decrypt(Base64(cipher), MakeKeyPair().private_key, GetParam()).rc, -1);
}

INSTANTIATE_TEST_SUITE_P(Orders, Sm2Modes, ::testing::Values(0, 1));

TEST(Sm2, CiphertextOrderMustMatchMode) {
  const KeyPair pair = MakeKeyPair();
  // Read in the wrong order, the first 7 bytes of the check value are taken for the text, so the
  // check cannot match.
  EXPECT_EQ(Decrypt(Encrypt("ordered", pair.public_key, 1), pair.private_key, 0).rc, -1);
  EXPECT_EQ(Decrypt(Encrypt("ordered", pair.public_key, 0), pair.private_key, 1).rc, -1);
  // A mode other than 0 and 1 seals in the order of mode 0.
  EXPECT_EQ(Decrypt(Encrypt("ordered", pair.public_key, 7), pair.private_key, 0).message, "ordered");
}

// A one-byte key stream is all zero for one nonce in 256; such a nonce is replaced, so
// encryption of short messages never fails by chance.
TEST(Sm2, ShortMessagesAlwaysSeal) {
  const KeyPair pair = MakeKeyPair();
  // Without the replacement, 1500 one-byte messages would meet about six all-zero key streams, so
  // a lost retry would almost surely show. The cast wraps, which takes the text through every byte
  // value, and the modes alternate.
  for (int i = 0; i < 1500; ++i) {
    const std::string message(1, static_cast<char>(i));
    const std::string cipher = Encrypt(message, pair.public_key, i % 2);
    ASSERT_EQ(Decrypt(cipher, pair.private_key, i % 2).message, message) << "attempt " << i;
  }
}

TEST(Sm2, EncryptionCapacities) {
  const KeyPair pair = MakeKeyPair();
  const std::string message(10, 'm');  // 106 raw bytes, 144 Base64 characters
  struct Case {
    uint32_t capacity;
    int32_t rc;
    bool untouched;
  };
  // There are two limits. Below the 106 raw bytes the call returns -1 and leaves the area alone;
  // from there up to 143 the Base64 text does not fit, and the call returns -2 with the area
  // zeroed. At 144 the text fits exactly, without a terminator.
  for (const Case c : {Case{105, -1, true}, Case{106, -2, false}, Case{143, -2, false}, Case{144, 0, false}}) {
    Area area(c.capacity);
    EXPECT_EQ(vt_sdkcore_sm2_encrypt(message.data(), 10, pair.public_key.data(), 88, area.out(), area.len_ptr(), 0), c.rc);
    EXPECT_EQ(area.Untouched(), c.untouched) << c.capacity;
    if (c.rc == -2) {
      EXPECT_EQ(area.Whole(), std::string(c.capacity, '\0'));
    }
    EXPECT_TRUE(area.GuardIntact());
  }
  // Decryption needs room for just the 10 message bytes: 9 are refused and 10 suffice.
  EXPECT_EQ(Decrypt(Encrypt(message, pair.public_key, 0), pair.private_key, 0, 9).rc, -2);
  EXPECT_EQ(Decrypt(Encrypt(message, pair.public_key, 0), pair.private_key, 0, 10).message, message);
}

// A random source that replays fixed draws, then fails.
struct ScriptedRandom {
  // Draw is passed as a plain function with no object behind it, so the script and the position
  // are static and shared by all tests. Call Play before each use, since it replaces the script
  // and rewinds the position.
  static std::vector<std::vector<uint8_t>> draws;
  static size_t next;
  static int Draw(uint8_t* out, size_t n) {
    // Running out is an error and not a repeat, so a call that draws more often than the script
    // foresees fails visibly.
    if (next >= draws.size()) return -1;
    const auto& draw = draws[next++];
    // Copies the first n bytes and drops the rest of the draw, so every scripted draw must hold at
    // least n bytes: 32 for keys and nonces, 64 for random characters.
    std::copy(draw.begin(), draw.begin() + n, out);
    return 0;
  }
  static void Play(std::vector<std::vector<uint8_t>> script) {
    draws = std::move(script);
    next = 0;
  }
};
std::vector<std::vector<uint8_t>> ScriptedRandom::draws;
size_t ScriptedRandom::next = 0;

const std::string kOrderHex = "fffffffeffffffffffffffffffffffff7203df6b21c6052b53bbf40939d54123";
std::vector<uint8_t> OrderMinus(uint8_t k) {
  auto bytes = FromHex(kOrderHex);
  // Only the last byte is lowered, with no borrow. It is 0x23, so k may be at most 35.
  bytes[31] = static_cast<uint8_t>(bytes[31] - k);
  return bytes;
}

TEST(Sm2Random, PrivateKeysComeFromOneToOrderMinusTwo) {
  std::vector<uint8_t> five(32, 0);
  five[31] = 5;
  // Zero, order minus one and the order itself must each be rejected before 5 is accepted. Order
  // minus one is no valid key because signing divides by one plus the key, which would be zero
  // modulo the order.
  ScriptedRandom::Play({std::vector<uint8_t>(32, 0), OrderMinus(1), FromHex(kOrderHex), five});
  Area private_area(44), public_area(88);
  ASSERT_EQ(vt_make_sm2_key(private_area.out(), private_area.len_ptr(), public_area.out(), public_area.len_ptr(),
                            ScriptedRandom::Draw), 0);
  EXPECT_EQ(private_area.Result(), Base64(five));

  // With a single draw in the script, rejecting this upper limit would exhaust the source and fail
  // the call.
  ScriptedRandom::Play({OrderMinus(2)});
  Area largest(44), largest_public(88);
  ASSERT_EQ(vt_make_sm2_key(largest.out(), largest.len_ptr(), largest_public.out(), largest_public.len_ptr(),
                            ScriptedRandom::Draw), 0);
  EXPECT_EQ(largest.Result(), Base64(OrderMinus(2)));
}

TEST(Sm2Random, NonceMayBeOrderMinusOne) {
  const KeyPair pair = MakeKeyPair();
  // The nonce range reaches one higher than the key range. The script again has one draw, so
  // success shows that this value was accepted at once.
  ScriptedRandom::Play({OrderMinus(1)});
  Area digest(44), signature(88);
  ASSERT_EQ(vt_sm2_sign("m", 1, pair.private_key.data(), 44, digest.out(), digest.len_ptr(), signature.out(),
                        signature.len_ptr(), ScriptedRandom::Draw), 0);
  EXPECT_EQ(Verify(digest.Result(), signature.Result(), pair.public_key), 0);
}

TEST(Sm2Random, FailingSourceFailsTheCallAndLeavesAreasAlone) {
  const KeyPair pair = MakeKeyPair();
  auto failing = [](uint8_t*, size_t) { return -1; };
  // Reports success, but 32 bytes of 0xFF exceed the order, so no draw is usable. The calls must
  // give up after a limited number of draws, or this test would never end.
  auto always_out_of_range = [](uint8_t* out, size_t n) {
    std::fill(out, out + n, 0xFF);
    return 0;
  };
  // The unary plus turns each lambda into a function pointer, since two lambdas have different
  // types and could not share a list.
  for (RandomSource source : {+failing, +always_out_of_range}) {
    // One pair of areas serves all three calls, because none of them may write to it when the
    // source fails.
    Area a(100), b(100);
    EXPECT_EQ(vt_make_sm2_key(a.out(), a.len_ptr(), b.out(), b.len_ptr(), source), -1);
    EXPECT_TRUE(a.Untouched() && b.Untouched());
    EXPECT_EQ(vt_sm2_encrypt("m", 1, pair.public_key.data(), 88, a.out(), a.len_ptr(), 0, source), -1);
    EXPECT_TRUE(a.Untouched());
    EXPECT_EQ(vt_sm2_sign("m", 1, pair.private_key.data(), 44, a.out(), a.len_ptr(), b.out(), b.len_ptr(), source), -1);
    EXPECT_TRUE(a.Untouched() && b.Untouched());
  }
}

TEST(Sm2Cores, DecryptionRefusesPointOffTheCurve) {
  const KeyPair pair = MakeKeyPair();
  auto cipher = Bytes(Encrypt("point check", pair.public_key, 0));
  cipher[63] ^= 1;  // y1 no longer matches x1
  // Decryption would return -1 for a wrong check value too, so the point test is also called
  // directly on the first 64 bytes.
  EXPECT_EQ(vt_sm2_point_verify(cipher.data()), -1);
  EXPECT_EQ(Decrypt(Base64(cipher), pair.private_key, 0).rc, -1);
}

TEST(Sm2Cores, KeyDerivationIsSm3WithCounter) {
  const std::string z = "shared secret bytes";
  // 70 bytes take two full blocks and 6 bytes of a third, so the cut at the end is covered.
  std::vector<uint8_t> t(70);
  vt_kdf(reinterpret_cast<const uint8_t*>(z.data()), z.size(), t.size(), t.data());
  for (uint32_t counter = 1; counter <= 3; ++counter) {
    const std::string input = z + std::string{'\0', '\0', '\0', static_cast<char>(counter)};
    unsigned char block[32];
    ASSERT_EQ(EVP_Digest(input.data(), input.size(), block, nullptr, EVP_sm3(), nullptr), 1);
    // For counter 3, from is 64 and take is 6, so only the start of the last block is compared.
    const size_t from = 32 * (counter - 1), take = std::min<size_t>(32, t.size() - from);
    EXPECT_EQ(ToHex(t.data() + from, take), ToHex(block, take)) << counter;
  }
}

const std::string kCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

TEST(RandomCharacters, FillExactlyTheCountFromTheAlphabet) {
  // The counts lie around 64, the number of bytes taken per draw, and include an empty request,
  // which must succeed.
  for (uint32_t count : {0u, 1u, 63u, 64u, 65u, 1000u}) {
    Area area(count);
    ASSERT_EQ(vt_core_make_random(area.out(), count), 0) << count;
    EXPECT_EQ(area.Whole().find_first_not_of(kCharacters), std::string::npos) << count;
    EXPECT_TRUE(area.GuardIntact()) << count;
  }
  Area first(32), second(32);
  ASSERT_EQ(vt_core_make_random(first.out(), 32), 0);
  ASSERT_EQ(vt_core_make_random(second.out(), 32), 0);
  EXPECT_NE(first.Whole(), second.Whole());
}

// Fed every byte value once, the eight highest first, the 62 characters come out four times
// each: those eight values, which a plain remainder would add to the first characters, are
// drawn again.
TEST(RandomCharacters, EveryCharacterIsEquallyLikely) {
  std::vector<std::vector<uint8_t>> draws(4, std::vector<uint8_t>(64));
  // The cast wraps: i from 0 to 7 gives 248 to 255, and i = 8 gives 0. The first draw therefore
  // yields 56 characters and the other three 64 each.
  for (int i = 0; i < 256; ++i) draws[i / 64][i % 64] = static_cast<uint8_t>(i + 248);
  ScriptedRandom::Play(draws);
  // 248 is 4 times 62 and equals the number of accepted bytes, so one more rejection would need a
  // fifth draw, which the script does not have.
  Area area(248);
  ASSERT_EQ(vt_core_make_random(area.out(), 248, ScriptedRandom::Draw), 0);
  const std::string text = area.Whole();
  for (char c : kCharacters) EXPECT_EQ(std::count(text.begin(), text.end(), c), 4) << c;
}

// A source that fails at once, one that only yields rejected bytes, and one that fails after
// a part of the characters: -1, and no character is left behind.
TEST(RandomCharacters, BrokenSourceFailsWithAZeroedArea) {
  auto failing = [](uint8_t*, size_t) { return -1; };
  auto only_rejected = [](uint8_t* out, size_t n) {
    std::fill(out, out + n, 0xFF);
    return 0;
  };
  // This draw supplies 64 of the 100 characters before the script runs out, so the call fails with
  // the area partly filled.
  ScriptedRandom::Play({std::vector<uint8_t>(64, 7)});
  for (RandomSource source : {+failing, +only_rejected, ScriptedRandom::Draw}) {
    Area area(100);
    EXPECT_EQ(vt_core_make_random(area.out(), 100, source), -1);
    EXPECT_EQ(area.Whole(), std::string(100, '\0'));
    EXPECT_TRUE(area.GuardIntact());
  }
  EXPECT_EQ(vt_core_make_random(nullptr, 1), -1);
}

}  // namespace
