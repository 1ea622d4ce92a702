/*
 * Expands a 16-byte key into round keys and runs AES-128 over whole blocks, either in plain C++ or
 * with the x86 AES instructions. The ECB and CBC entry points expand the key anew on each call and
 * hand the round keys to the block functions, which run the engine they are given. Both engines
 * read the same round-key layout and give the same result. The substitution tables are computed at
 * compile time, and this code keeps no mutable state between calls.
 */
#include "aes.h"

#include <array>
#include <cstring>

#include "common.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Says only that the build targets x86; whether the processor has the instructions is asked at run
// time by vt_aes_best_engine.
#define VT_AES_HARDWARE 1
#endif

namespace {

constexpr int kRounds = 10;

// Doubling in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t xtime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x >> 7) * 0x1B)); }

// Adds, by XOR, the doublings of x picked by the set bits of y. Multiply(0x80, 3) is 0x80 ^
// xtime(0x80) = 0x80 ^ 0x1B = 0x9B.
constexpr uint8_t Multiply(uint8_t x, uint8_t y) {
  uint8_t product = 0;
  for (; y != 0; y >>= 1, x = xtime(x)) {
    if (y & 1) product ^= x;
  }
  return product;
}

constexpr uint8_t Rotl8(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }

// The S-box: multiplicative inverse followed by the affine transformation. Inverses come from
// the powers of the generator 3: 3^k has the inverse 3^(255 - k).
constexpr std::array<uint8_t, 256> MakeSbox() {
  std::array<uint8_t, 256> power{}, log{};
  uint8_t x = 1;
  // Stops at 254 because the powers of 3 repeat after 255 steps; by then each nonzero byte has its
  // logarithm.
  for (int k = 0; k < 255; ++k, x = Multiply(x, 3)) {
    power[k] = x;
    log[x] = static_cast<uint8_t>(k);
  }
  std::array<uint8_t, 256> box{};
  for (int v = 0; v < 256; ++v) {
    // Zero has no inverse and stands for itself, so box[0] is 0x63. The modulo matters for v = 1:
    // its log is 0, and index 255 of power was never filled. With inverse 1, box[1] is 0x1F ^ 0x63
    // = 0x7C.
    const uint8_t inverse = v == 0 ? 0 : power[(255 - log[v]) % 255];
    box[v] = inverse ^ Rotl8(inverse, 1) ^ Rotl8(inverse, 2) ^ Rotl8(inverse, 3) ^
             Rotl8(inverse, 4) ^ 0x63;
  }
  return box;
}

constexpr std::array<uint8_t, 256> MakeInverse(const std::array<uint8_t, 256>& box) {
  std::array<uint8_t, 256> inverse{};
  for (int x = 0; x < 256; ++x) inverse[box[x]] = static_cast<uint8_t>(x);
  return inverse;
}

constexpr auto kSbox = MakeSbox();
constexpr auto kInverseSbox = MakeInverse(kSbox);

inline uint8_t getSBoxValue(uint8_t x) { return kSbox[x]; }
inline uint8_t getSBoxInvert(uint8_t x) { return kInverseSbox[x]; }

// The state is 16 bytes in input order: byte 4c + r is row r of column c.
using State = uint8_t[16];

// XOR undoes itself, so both directions share this step. round runs from 0 to 10, the last one
// ending at byte 175.
void AddRoundKey(int round, State& state, const AesRoundKeys& keys) {
  for (int i = 0; i < 16; ++i) state[i] ^= keys.bytes[16 * round + i];
}

void SubBytes(State& state) {
  for (auto& b : state) b = getSBoxValue(b);
}

void InvSubBytes(State& state) {
  for (auto& b : state) b = getSBoxInvert(b);
}

// Row r moves r columns to the left (to the right when inverting).
void ShiftRows(State& state, bool inverse) {
  // The bytes of a row trade places, so reading from the state itself would pick up bytes already
  // replaced.
  State copy;
  std::memcpy(copy, state, sizeof(copy));
  for (int c = 0; c < 4; ++c) {
    for (int r = 1; r < 4; ++r) {
      // Adding 4 keeps the left side of % from going negative. For c = 0, r = 1 the source is
      // column 1 going forward and column 3 going back.
      const int from = inverse ? (c + 4 - r) % 4 : (c + r) % 4;
      state[4 * c + r] = copy[4 * from + r];
    }
  }
}

void MixColumns(State& state) {
  for (int c = 0; c < 4; ++c) {
    uint8_t* col = state + 4 * c;
    const uint8_t all = col[0] ^ col[1] ^ col[2] ^ col[3];
    // Row 3 needs the old top byte, which the next line overwrites.
    const uint8_t first = col[0];
    // Equals 2*a0 ^ 3*a1 ^ a2 ^ a3 with a single doubling. For the column DB 13 53 45, all is DE
    // and xtime(C8) is 8B, so the top byte becomes DB ^ DE ^ 8B = 8E.
    col[0] ^= all ^ xtime(col[0] ^ col[1]);
    col[1] ^= all ^ xtime(col[1] ^ col[2]);
    col[2] ^= all ^ xtime(col[2] ^ col[3]);
    col[3] ^= all ^ xtime(col[3] ^ first);
  }
}

// The factors 14, 11, 13 and 9 form the inverse of the MixColumns matrix; each output needs all
// four old bytes, hence the copies.
void InvMixColumns(State& state) {
  for (int c = 0; c < 4; ++c) {
    uint8_t* col = state + 4 * c;
    const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
    col[0] = Multiply(a0, 14) ^ Multiply(a1, 11) ^ Multiply(a2, 13) ^ Multiply(a3, 9);
    col[1] = Multiply(a0, 9) ^ Multiply(a1, 14) ^ Multiply(a2, 11) ^ Multiply(a3, 13);
    col[2] = Multiply(a0, 13) ^ Multiply(a1, 9) ^ Multiply(a2, 14) ^ Multiply(a3, 11);
    col[3] = Multiply(a0, 11) ^ Multiply(a1, 13) ^ Multiply(a2, 9) ^ Multiply(a3, 14);
  }
}

void Cipher(State& state, const AesRoundKeys& keys) {
  AddRoundKey(0, state, keys);
  for (int round = 1; round < kRounds; ++round) {
    SubBytes(state);
    ShiftRows(state, false);
    MixColumns(state);
    AddRoundKey(round, state, keys);
  }
  SubBytes(state);
  ShiftRows(state, false);
  AddRoundKey(kRounds, state, keys);
}

// Undoes Cipher step by step in reverse, so the round keys are used as expanded; InvMixColumns
// therefore has to follow AddRoundKey.
void InvCipher(State& state, const AesRoundKeys& keys) {
  AddRoundKey(kRounds, state, keys);
  for (int round = kRounds - 1; round > 0; --round) {
    ShiftRows(state, true);
    InvSubBytes(state);
    AddRoundKey(round, state, keys);
    InvMixColumns(state);
  }
  ShiftRows(state, true);
  InvSubBytes(state);
  AddRoundKey(0, state, keys);
}

template <void (*kTransform)(State&, const AesRoundKeys&)>
void PortableBlocks(const AesRoundKeys& keys, const uint8_t* in, uint8_t* out, size_t blocks) {
  for (size_t i = 0; i < blocks; ++i) {
    State state;
    std::memcpy(state, in + 16 * i, 16);
    kTransform(state, keys);
    std::memcpy(out + 16 * i, state, 16);
  }
}

#ifdef VT_AES_HARDWARE
// Eight independent blocks in flight hide the latency of the round instructions.
template <int kLanes, bool kDecrypt>
__attribute__((target("aes,sse4.1"))) inline void HardwareLanes(const __m128i* rk,
                                                                 const uint8_t* in,
                                                                 uint8_t* out) {
  __m128i b[kLanes];
  for (int j = 0; j < kLanes; ++j) {
    // Every lane is loaded before the last loop stores the first one, so in may equal out.
    b[j] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in) + j), rk[0]);
  }
  for (int round = 1; round < kRounds; ++round) {
    for (int j = 0; j < kLanes; ++j) {
      b[j] = kDecrypt ? _mm_aesdec_si128(b[j], rk[round]) : _mm_aesenc_si128(b[j], rk[round]);
    }
  }
  for (int j = 0; j < kLanes; ++j) {
    b[j] = kDecrypt ? _mm_aesdeclast_si128(b[j], rk[kRounds])
                    : _mm_aesenclast_si128(b[j], rk[kRounds]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out) + j, b[j]);
  }
}

template <bool kDecrypt>
__attribute__((target("aes,sse4.1"))) void HardwareBlocks(const AesRoundKeys& keys,
                                                          const uint8_t* in, uint8_t* out,
                                                          size_t blocks) {
  __m128i rk[kRounds + 1];
  for (int round = 0; round <= kRounds; ++round) {
    // Decryption takes the keys backwards: rk[0] is round key 10, rk[1] comes from round key 9 and
    // rk[10] is round key 0.
    const int source = kDecrypt ? kRounds - round : round;
    rk[round] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys.bytes + 16 * source));
    // The equivalent inverse cipher wants InvMixColumns applied to the inner round keys.
    if (kDecrypt && round > 0 && round < kRounds) rk[round] = _mm_aesimc_si128(rk[round]);
  }
  constexpr size_t kWide = 8;
  size_t i = 0;
  // For 19 blocks this runs twice, and the loop after it takes the remaining 3 one at a time.
  for (; i + kWide <= blocks; i += kWide) {
    HardwareLanes<kWide, kDecrypt>(rk, in + 16 * i, out + 16 * i);
  }
  for (; i < blocks; ++i) HardwareLanes<1, kDecrypt>(rk, in + 16 * i, out + 16 * i);
}
#endif

}  // namespace

void vt_aes_key_expansion(const uint8_t key[16], AesRoundKeys* round_keys) {
  uint8_t* w = round_keys->bytes;
  std::memcpy(w, key, 16);
  uint8_t rcon = 1;
  for (int i = 4; i < 4 * (kRounds + 1); ++i) {
    uint8_t temp[4] = {w[4 * i - 4], w[4 * i - 3], w[4 * i - 2], w[4 * i - 1]};
    if (i % 4 == 0) {
      const uint8_t first = temp[0];
      temp[0] = static_cast<uint8_t>(getSBoxValue(temp[1]) ^ rcon);
      temp[1] = getSBoxValue(temp[2]);
      temp[2] = getSBoxValue(temp[3]);
      temp[3] = getSBoxValue(first);
      // Ten values are used, for i = 4 to 40: 1, 2, 4 and so on up to 0x80, then 0x1B and 0x36
      // through the reduction in xtime.
      rcon = xtime(rcon);
    }
    for (int k = 0; k < 4; ++k) w[4 * i + k] = w[4 * i - 16 + k] ^ temp[k];
  }
}

AesEngine vt_aes_best_engine() {
  return vt_cpu_has_aes() ? AesEngine::kHardware : AesEngine::kPortable;
}

void vt_aes_encrypt_blocks(const AesRoundKeys& keys, const uint8_t* in, uint8_t* out,
                           size_t blocks, AesEngine engine) {
#ifdef VT_AES_HARDWARE
  if (engine == AesEngine::kHardware) return HardwareBlocks<false>(keys, in, out, blocks);
#endif
  PortableBlocks<Cipher>(keys, in, out, blocks);
}

void vt_aes_decrypt_blocks(const AesRoundKeys& keys, const uint8_t* in, uint8_t* out,
                           size_t blocks, AesEngine engine) {
#ifdef VT_AES_HARDWARE
  if (engine == AesEngine::kHardware) return HardwareBlocks<true>(keys, in, out, blocks);
#endif
  PortableBlocks<InvCipher>(keys, in, out, blocks);
}

// length / 16 rounds down, so bytes after the last whole block are neither read nor written.
void vt_aes_ec_encrypt(const uint8_t* in, const uint8_t key[16], uint8_t* out, size_t length) {
  AesRoundKeys keys;
  vt_aes_key_expansion(key, &keys);
  vt_aes_encrypt_blocks(keys, in, out, length / 16);
}

void vt_aes_ecb_decrypt(const uint8_t* in, const uint8_t key[16], uint8_t* out, size_t length) {
  AesRoundKeys keys;
  vt_aes_key_expansion(key, &keys);
  vt_aes_decrypt_blocks(keys, in, out, length / 16);
}

namespace {

void Cbc(const uint8_t key[16], bool decrypt, const uint8_t iv[16], const uint8_t* in,
         uint8_t* out, size_t length) {
  AesRoundKeys keys;
  vt_aes_key_expansion(key, &keys);
  // Asked once here and handed on; the default argument would query it again on every call the
  // chaining makes.
  const AesEngine engine = vt_aes_best_engine();
  auto blocks = [&keys, engine, decrypt](const uint8_t* from, uint8_t* to, size_t count) {
    if (decrypt) {
      vt_aes_decrypt_blocks(keys, from, to, count, engine);
    } else {
      vt_aes_encrypt_blocks(keys, from, to, count, engine);
    }
  };
  if (decrypt) {
    vt_cbc_chain_decrypt(blocks, iv, in, out, length);
  } else {
    vt_cbc_chain_encrypt(blocks, iv, in, out, length);
  }
}

}  // namespace

void vt_aes_cbc_encrypt_buffer(uint8_t* out, const uint8_t* in, size_t length,
                               const uint8_t key[16], const uint8_t iv[16]) {
  Cbc(key, false, iv, in, out, length);
}

void vt_aes_cbc_decrypt_buffer(uint8_t* out, const uint8_t* in, size_t length,
                               const uint8_t key[16], const uint8_t iv[16]) {
  Cbc(key, true, iv, in, out, length);
}
