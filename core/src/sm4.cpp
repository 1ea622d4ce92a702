#include "sm4.h"

#include <array>

#include "common.h"
#include "veltor_sdkcore_common.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VT_SM4_HARDWARE 1
#endif

extern "C" VT_SDKCORE_API constexpr uint32_t S[256] = {
    0xD6, 0x90, 0xE9, 0xFE, 0xCC, 0xE1, 0x3D, 0xB7, 0x16, 0xB6, 0x14, 0xC2, 0x28, 0xFB, 0x2C, 0x05,
    0x2B, 0x67, 0x9A, 0x76, 0x2A, 0xBE, 0x04, 0xC3, 0xAA, 0x44, 0x13, 0x26, 0x49, 0x86, 0x06, 0x99,
    0x9C, 0x42, 0x50, 0xF4, 0x91, 0xEF, 0x98, 0x7A, 0x33, 0x54, 0x0B, 0x43, 0xED, 0xCF, 0xAC, 0x62,
    0xE4, 0xB3, 0x1C, 0xA9, 0xC9, 0x08, 0xE8, 0x95, 0x80, 0xDF, 0x94, 0xFA, 0x75, 0x8F, 0x3F, 0xA6,
    0x47, 0x07, 0xA7, 0xFC, 0xF3, 0x73, 0x17, 0xBA, 0x83, 0x59, 0x3C, 0x19, 0xE6, 0x85, 0x4F, 0xA8,
    0x68, 0x6B, 0x81, 0xB2, 0x71, 0x64, 0xDA, 0x8B, 0xF8, 0xEB, 0x0F, 0x4B, 0x70, 0x56, 0x9D, 0x35,
    0x1E, 0x24, 0x0E, 0x5E, 0x63, 0x58, 0xD1, 0xA2, 0x25, 0x22, 0x7C, 0x3B, 0x01, 0x21, 0x78, 0x87,
    0xD4, 0x00, 0x46, 0x57, 0x9F, 0xD3, 0x27, 0x52, 0x4C, 0x36, 0x02, 0xE7, 0xA0, 0xC4, 0xC8, 0x9E,
    0xEA, 0xBF, 0x8A, 0xD2, 0x40, 0xC7, 0x38, 0xB5, 0xA3, 0xF7, 0xF2, 0xCE, 0xF9, 0x61, 0x15, 0xA1,
    0xE0, 0xAE, 0x5D, 0xA4, 0x9B, 0x34, 0x1A, 0x55, 0xAD, 0x93, 0x32, 0x30, 0xF5, 0x8C, 0xB1, 0xE3,
    0x1D, 0xF6, 0xE2, 0x2E, 0x82, 0x66, 0xCA, 0x60, 0xC0, 0x29, 0x23, 0xAB, 0x0D, 0x53, 0x4E, 0x6F,
    0xD5, 0xDB, 0x37, 0x45, 0xDE, 0xFD, 0x8E, 0x2F, 0x03, 0xFF, 0x6A, 0x72, 0x6D, 0x6C, 0x5B, 0x51,
    0x8D, 0x1B, 0xAF, 0x92, 0xBB, 0xDD, 0xBC, 0x7F, 0x11, 0xD9, 0x5C, 0x41, 0x1F, 0x10, 0x5A, 0xD8,
    0x0A, 0xC1, 0x31, 0x88, 0xA5, 0xCD, 0x7B, 0xBD, 0x2D, 0x74, 0xD0, 0x12, 0xB8, 0xE5, 0xB4, 0xB0,
    0x89, 0x69, 0x97, 0x4A, 0x0C, 0x96, 0x77, 0x7E, 0x65, 0xB9, 0xF1, 0x09, 0xC5, 0x6E, 0xC6, 0x84,
    0x18, 0xF0, 0x7D, 0xEC, 0x3A, 0xDC, 0x4D, 0x20, 0x79, 0xEE, 0x5F, 0x3E, 0xD7, 0xCB, 0x39, 0x48,
};

extern "C" VT_SDKCORE_API constexpr uint32_t FK[4] = {0xA3B1BAC6, 0x56AA3350, 0x677D9197,
                                                      0xB27022DC};

extern "C" VT_SDKCORE_API constexpr uint32_t CK[32] = {
    0x00070E15, 0x1C232A31, 0x383F464D, 0x545B6269, 0x70777E85, 0x8C939AA1, 0xA8AFB6BD, 0xC4CBD2D9,
    0xE0E7EEF5, 0xFC030A11, 0x181F262D, 0x343B4249, 0x50575E65, 0x6C737A81, 0x888F969D, 0xA4ABB2B9,
    0xC0C7CED5, 0xDCE3EAF1, 0xF8FF060D, 0x141B2229, 0x30373E45, 0x4C535A61, 0x686F767D, 0x848B9299,
    0xA0A7AEB5, 0xBCC3CAD1, 0xD8DFE6ED, 0xF4FB0209, 0x10171E25, 0x2C333A41, 0x484F565D, 0x646B7279,
};

namespace {

constexpr uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The round's linear transformation applied to one S-box output in each byte position:
// T(x) = Table[0][x >> 24] ^ Table[1][(x >> 16) & 255] ^ Table[2][(x >> 8) & 255] ^ Table[3][x & 255].
constexpr std::array<std::array<uint32_t, 256>, 4> MakeRoundTables() {
  std::array<std::array<uint32_t, 256>, 4> tables{};
  for (int x = 0; x < 256; ++x) {
    const uint32_t b = S[x] << 24;
    const uint32_t l = b ^ Rotl(b, 2) ^ Rotl(b, 10) ^ Rotl(b, 18) ^ Rotl(b, 24);
    tables[0][x] = l;
    tables[1][x] = Rotl(l, 24);
    tables[2][x] = Rotl(l, 16);
    tables[3][x] = Rotl(l, 8);
  }
  return tables;
}

constexpr auto kRound = MakeRoundTables();

inline uint32_t RoundT(uint32_t x) {
  return kRound[0][x >> 24] ^ kRound[1][(x >> 16) & 255] ^ kRound[2][(x >> 8) & 255] ^
         kRound[3][x & 255];
}

// The key schedule's transformation: S-box on each byte, then L'(b) = b ^ (b <<< 13) ^ (b <<< 23).
uint32_t KeyT(uint32_t x) {
  const uint32_t b = (S[x >> 24] << 24) | (S[(x >> 16) & 255] << 16) | (S[(x >> 8) & 255] << 8) |
                     S[x & 255];
  return b ^ Rotl(b, 13) ^ Rotl(b, 23);
}

inline uint32_t LoadBig(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline void StoreBig(uint32_t v, uint8_t* p) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Several independent blocks advance round by round together, so the table look-ups of one
// block overlap with those of the others.
template <int kLanes>
void CryptLanes(const uint32_t rk[32], const uint8_t* in, uint8_t* out) {
  uint32_t x[kLanes][4];
  for (int j = 0; j < kLanes; ++j)
    for (int w = 0; w < 4; ++w) x[j][w] = LoadBig(in + 16 * j + 4 * w);
  for (int i = 0; i < 32; i += 4) {
#pragma GCC unroll 4
    for (int j = 0; j < kLanes; ++j) x[j][0] ^= RoundT(x[j][1] ^ x[j][2] ^ x[j][3] ^ rk[i]);
#pragma GCC unroll 4
    for (int j = 0; j < kLanes; ++j) x[j][1] ^= RoundT(x[j][2] ^ x[j][3] ^ x[j][0] ^ rk[i + 1]);
#pragma GCC unroll 4
    for (int j = 0; j < kLanes; ++j) x[j][2] ^= RoundT(x[j][3] ^ x[j][0] ^ x[j][1] ^ rk[i + 2]);
#pragma GCC unroll 4
    for (int j = 0; j < kLanes; ++j) x[j][3] ^= RoundT(x[j][0] ^ x[j][1] ^ x[j][2] ^ rk[i + 3]);
  }
  for (int j = 0; j < kLanes; ++j)
    for (int w = 0; w < 4; ++w) StoreBig(x[j][3 - w], out + 16 * j + 4 * w);
}

void PortableBlocks(const uint32_t round_keys[32], const uint8_t* in, uint8_t* out, size_t blocks) {
  constexpr size_t kWide = 4;
  size_t i = 0;
  for (; i + kWide <= blocks; i += kWide) CryptLanes<kWide>(round_keys, in + 16 * i, out + 16 * i);
  for (; i < blocks; ++i) CryptLanes<1>(round_keys, in + 16 * i, out + 16 * i);
}

#ifdef VT_SM4_HARDWARE
// The SM4 S-box is the AES S-box between two affine maps over GF(2): the first takes a byte
// into the AES field (through the field isomorphism), the last brings the AES S-box output
// back and applies SM4's outer affine map. Each map is two 16-entry look-ups, one per nibble
// (the constant sits in the high-nibble table). AESENCLAST with a zero key then does the
// S-box of 16 bytes at once; it also shifts the rows, which a byte shuffle undoes first.
//
// Both hardware engines hold word w of several blocks in one register (four blocks in 128
// bits, eight in 256), so one instruction serves them all. A round is one long chain of
// dependent steps, so several groups of blocks in flight keep the processor busy while each
// chain waits.
enum Row { kIntoLow, kIntoHigh, kBackLow, kBackHigh, kNibble, kUnshiftRows, kRot8, kRot16, kRot24, kSwapWords, kRows };

alignas(16) constexpr uint8_t kRowBytes[kRows][16] = {
    {0x00, 0x8C, 0x30, 0xBC, 0x85, 0x09, 0xB5, 0x39, 0x9F, 0x13, 0xAF, 0x23, 0x1A, 0x96, 0x2A, 0xA6},
    {0x3E, 0xE2, 0x10, 0xCC, 0xFB, 0x27, 0xD5, 0x09, 0x36, 0xEA, 0x18, 0xC4, 0xF3, 0x2F, 0xDD, 0x01},
    {0x00, 0xB8, 0xCA, 0x72, 0x3E, 0x86, 0xF4, 0x4C, 0x67, 0xDF, 0xAD, 0x15, 0x59, 0xE1, 0x93, 0x2B},
    {0x6C, 0x8C, 0x3C, 0xDC, 0xF1, 0x11, 0xA1, 0x41, 0xAC, 0x4C, 0xFC, 0x1C, 0x31, 0xD1, 0x61, 0x81},
    {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F},
    // AESENCLAST moves byte 4c+r to 4(c-r)+r; this moves each byte to where that brings it back.
    {0, 13, 10, 7, 4, 1, 14, 11, 8, 5, 2, 15, 12, 9, 6, 3},
    // Rotations of each 32-bit word (held little-endian) by whole bytes, and the byte swap.
    {3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14},
    {2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13},
    {1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12},
    {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12},
};

// The round function T of SM4: the S-boxes, then
// L(b) = b ^ (b <<< 2) ^ (b <<< 10) ^ (b <<< 18) ^ (b <<< 24)
//      = b ^ (b <<< 24) ^ ((b ^ (b <<< 8) ^ (b <<< 16)) <<< 2).
#define VT_SM4_NARROW __attribute__((target("aes,ssse3")))

VT_SM4_NARROW inline __m128i NarrowRow(Row row) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(kRowBytes[row]));
}

VT_SM4_NARROW inline __m128i NarrowAffine(__m128i x, Row low, Row high) {
  const __m128i nibble = NarrowRow(kNibble);
  const __m128i low_part = _mm_shuffle_epi8(NarrowRow(low), _mm_and_si128(x, nibble));
  const __m128i high_part = _mm_shuffle_epi8(NarrowRow(high), _mm_and_si128(_mm_srli_epi16(x, 4), nibble));
  return _mm_xor_si128(low_part, high_part);
}

VT_SM4_NARROW inline __m128i NarrowRoundT(__m128i x) {
  __m128i b = NarrowAffine(x, kIntoLow, kIntoHigh);
  b = _mm_aesenclast_si128(_mm_shuffle_epi8(b, NarrowRow(kUnshiftRows)), _mm_setzero_si128());
  b = NarrowAffine(b, kBackLow, kBackHigh);
  const __m128i spread = _mm_xor_si128(
      b, _mm_xor_si128(_mm_shuffle_epi8(b, NarrowRow(kRot8)), _mm_shuffle_epi8(b, NarrowRow(kRot16))));
  const __m128i rotated = _mm_or_si128(_mm_slli_epi32(spread, 2), _mm_srli_epi32(spread, 30));
  return _mm_xor_si128(_mm_xor_si128(b, _mm_shuffle_epi8(b, NarrowRow(kRot24))), rotated);
}

// Four rows of four words become four columns (a 4x4 transpose of 32-bit words).
VT_SM4_NARROW inline void NarrowTranspose(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  const __m128i ab_low = _mm_unpacklo_epi32(a, b);
  const __m128i cd_low = _mm_unpacklo_epi32(c, d);
  const __m128i ab_high = _mm_unpackhi_epi32(a, b);
  const __m128i cd_high = _mm_unpackhi_epi32(c, d);
  a = _mm_unpacklo_epi64(ab_low, cd_low);
  b = _mm_unpackhi_epi64(ab_low, cd_low);
  c = _mm_unpacklo_epi64(ab_high, cd_high);
  d = _mm_unpackhi_epi64(ab_high, cd_high);
}

// kGroups groups of four consecutive blocks.
template <int kGroups>
VT_SM4_NARROW inline void NarrowGroups(const uint32_t rk[32], const uint8_t* in, uint8_t* out) {
  __m128i x[kGroups][4];
  for (int g = 0; g < kGroups; ++g) {
    for (int w = 0; w < 4; ++w) {
      const auto* block = reinterpret_cast<const __m128i*>(in + 64 * g + 16 * w);
      x[g][w] = _mm_shuffle_epi8(_mm_loadu_si128(block), NarrowRow(kSwapWords));
    }
    NarrowTranspose(x[g][0], x[g][1], x[g][2], x[g][3]);
  }
  for (int i = 0; i < 32; ++i) {
    const __m128i key = _mm_set1_epi32(static_cast<int>(rk[i]));
    const int w = i % 4;
#pragma GCC unroll 8
    for (int g = 0; g < kGroups; ++g) {
      const __m128i mixed = _mm_xor_si128(_mm_xor_si128(x[g][(w + 1) % 4], x[g][(w + 2) % 4]),
                                          _mm_xor_si128(x[g][(w + 3) % 4], key));
      x[g][w] = _mm_xor_si128(x[g][w], NarrowRoundT(mixed));
    }
  }
  for (int g = 0; g < kGroups; ++g) {
    NarrowTranspose(x[g][3], x[g][2], x[g][1], x[g][0]);  // the output takes the words in reverse
    for (int w = 0; w < 4; ++w) {
      auto* block = reinterpret_cast<__m128i*>(out + 64 * g + 16 * w);
      _mm_storeu_si128(block, _mm_shuffle_epi8(x[g][3 - w], NarrowRow(kSwapWords)));
    }
  }
}

VT_SM4_NARROW void HardwareBlocks(const uint32_t round_keys[32], const uint8_t* in, uint8_t* out, size_t blocks) {
  size_t i = 0;
  for (; i + 32 <= blocks; i += 32) NarrowGroups<8>(round_keys, in + 16 * i, out + 16 * i);
  for (; i + 16 <= blocks; i += 16) NarrowGroups<4>(round_keys, in + 16 * i, out + 16 * i);
  for (; i + 4 <= blocks; i += 4) NarrowGroups<1>(round_keys, in + 16 * i, out + 16 * i);
  if (i < blocks) PortableBlocks(round_keys, in + 16 * i, out + 16 * i, blocks - i);
}
#undef VT_SM4_NARROW

// The same with 256-bit registers and the vector AES instruction: the two 128-bit halves of a
// register hold word w of blocks 0-3 and of blocks 4-7 of a group of eight, and every
// shuffle, unpack and AES step works on each half on its own. It is written out again
// rather than shared with the code above because a function may only use the instructions
// of its own target, and the 128-bit engine must run where these are missing.
#define VT_SM4_WIDE __attribute__((target("avx2,aes,vaes")))

VT_SM4_WIDE inline __m256i WideRow(Row row) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kRowBytes[row])));
}

VT_SM4_WIDE inline __m256i WideAffine(__m256i x, Row low, Row high) {
  const __m256i nibble = WideRow(kNibble);
  const __m256i low_part = _mm256_shuffle_epi8(WideRow(low), _mm256_and_si256(x, nibble));
  const __m256i high_part = _mm256_shuffle_epi8(WideRow(high), _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble));
  return _mm256_xor_si256(low_part, high_part);
}

VT_SM4_WIDE inline __m256i WideRoundT(__m256i x) {
  __m256i b = WideAffine(x, kIntoLow, kIntoHigh);
  b = _mm256_aesenclast_epi128(_mm256_shuffle_epi8(b, WideRow(kUnshiftRows)), _mm256_setzero_si256());
  b = WideAffine(b, kBackLow, kBackHigh);
  const __m256i spread = _mm256_xor_si256(
      b, _mm256_xor_si256(_mm256_shuffle_epi8(b, WideRow(kRot8)), _mm256_shuffle_epi8(b, WideRow(kRot16))));
  const __m256i rotated = _mm256_or_si256(_mm256_slli_epi32(spread, 2), _mm256_srli_epi32(spread, 30));
  return _mm256_xor_si256(_mm256_xor_si256(b, _mm256_shuffle_epi8(b, WideRow(kRot24))), rotated);
}

VT_SM4_WIDE inline void WideTranspose(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
  const __m256i ab_low = _mm256_unpacklo_epi32(a, b);
  const __m256i cd_low = _mm256_unpacklo_epi32(c, d);
  const __m256i ab_high = _mm256_unpackhi_epi32(a, b);
  const __m256i cd_high = _mm256_unpackhi_epi32(c, d);
  a = _mm256_unpacklo_epi64(ab_low, cd_low);
  b = _mm256_unpackhi_epi64(ab_low, cd_low);
  c = _mm256_unpacklo_epi64(ab_high, cd_high);
  d = _mm256_unpackhi_epi64(ab_high, cd_high);
}

// kGroups groups of eight consecutive blocks.
template <int kGroups>
VT_SM4_WIDE inline void WideGroups(const uint32_t rk[32], const uint8_t* in, uint8_t* out) {
  __m256i x[kGroups][4];
  for (int g = 0; g < kGroups; ++g) {
    for (int w = 0; w < 4; ++w) {
      const auto* first = reinterpret_cast<const __m128i*>(in + 128 * g + 16 * w);
      const auto* second = reinterpret_cast<const __m128i*>(in + 128 * g + 64 + 16 * w);
      x[g][w] = _mm256_shuffle_epi8(_mm256_loadu2_m128i(second, first), WideRow(kSwapWords));
    }
    WideTranspose(x[g][0], x[g][1], x[g][2], x[g][3]);
  }
  for (int i = 0; i < 32; ++i) {
    const __m256i key = _mm256_set1_epi32(static_cast<int>(rk[i]));
    const int w = i % 4;
#pragma GCC unroll 4
    for (int g = 0; g < kGroups; ++g) {
      const __m256i mixed = _mm256_xor_si256(_mm256_xor_si256(x[g][(w + 1) % 4], x[g][(w + 2) % 4]),
                                             _mm256_xor_si256(x[g][(w + 3) % 4], key));
      x[g][w] = _mm256_xor_si256(x[g][w], WideRoundT(mixed));
    }
  }
  for (int g = 0; g < kGroups; ++g) {
    WideTranspose(x[g][3], x[g][2], x[g][1], x[g][0]);
    for (int w = 0; w < 4; ++w) {
      auto* first = reinterpret_cast<__m128i*>(out + 128 * g + 16 * w);
      auto* second = reinterpret_cast<__m128i*>(out + 128 * g + 64 + 16 * w);
      _mm256_storeu2_m128i(second, first, _mm256_shuffle_epi8(x[g][3 - w], WideRow(kSwapWords)));
    }
  }
}

VT_SM4_WIDE void WideBlocks(const uint32_t round_keys[32], const uint8_t* in, uint8_t* out, size_t blocks) {
  size_t i = 0;
  for (; i + 32 <= blocks; i += 32) WideGroups<4>(round_keys, in + 16 * i, out + 16 * i);
  for (; i + 8 <= blocks; i += 8) WideGroups<1>(round_keys, in + 16 * i, out + 16 * i);
  if (i < blocks) HardwareBlocks(round_keys, in + 16 * i, out + 16 * i, blocks - i);
}
#undef VT_SM4_WIDE

bool HasWideEngine() {
  return vt_cpu_has_wide_aes();
}
#endif

void Ecb(const uint8_t key[16], bool decrypt, const uint8_t* in, uint8_t* out, size_t length) {
  Sm4RoundKeys keys;
  vt_sm4_prepare_key(key, &keys);
  vt_sm4_crypt_blocks(decrypt ? keys.decrypt : keys.encrypt, in, out, length / 16);
}

}  // namespace

void vt_sm4_key_schedule(const uint32_t key[4], uint32_t encrypt[32], uint32_t decrypt[32]) {
  uint32_t k[4] = {key[0] ^ FK[0], key[1] ^ FK[1], key[2] ^ FK[2], key[3] ^ FK[3]};
  for (int i = 0; i < 32; ++i) {
    const uint32_t next = k[i % 4] ^ KeyT(k[(i + 1) % 4] ^ k[(i + 2) % 4] ^ k[(i + 3) % 4] ^ CK[i]);
    k[i % 4] = next;
    encrypt[i] = next;
    decrypt[31 - i] = next;
  }
}

void vt_sm4_prepare_key(const uint8_t key[16], Sm4RoundKeys* round_keys) {
  const uint32_t words[4] = {LoadBig(key), LoadBig(key + 4), LoadBig(key + 8), LoadBig(key + 12)};
  vt_sm4_key_schedule(words, round_keys->encrypt, round_keys->decrypt);
}

void vt_sm4_crypt(const uint32_t in[4], uint32_t out[4], const uint32_t round_keys[32]) {
  uint8_t block[16];
  for (int w = 0; w < 4; ++w) StoreBig(in[w], block + 4 * w);
  CryptLanes<1>(round_keys, block, block);
  for (int w = 0; w < 4; ++w) out[w] = LoadBig(block + 4 * w);
}

bool vt_sm4_has_engine(Sm4Engine engine) {
#ifdef VT_SM4_HARDWARE
  if (engine == Sm4Engine::kWide) return HasWideEngine();
  if (engine == Sm4Engine::kHardware) return vt_cpu_has_aes();
#endif
  return engine == Sm4Engine::kPortable;
}

Sm4Engine vt_sm4_best_engine() {
  for (Sm4Engine engine : {Sm4Engine::kWide, Sm4Engine::kHardware}) {
    if (vt_sm4_has_engine(engine)) return engine;
  }
  return Sm4Engine::kPortable;
}

void vt_sm4_crypt_blocks(const uint32_t round_keys[32], const uint8_t* in, uint8_t* out,
                         size_t blocks, Sm4Engine engine) {
#ifdef VT_SM4_HARDWARE
  if (engine == Sm4Engine::kWide && HasWideEngine()) return WideBlocks(round_keys, in, out, blocks);
  if (engine != Sm4Engine::kPortable && vt_cpu_has_aes()) return HardwareBlocks(round_keys, in, out, blocks);
#endif
  (void)engine;
  PortableBlocks(round_keys, in, out, blocks);
}

void vt_sm4_enc_ecb(const uint8_t key[16], const uint8_t* in, uint8_t* out, size_t length) {
  Ecb(key, false, in, out, length);
}

void vt_sm4_dec_ecb(const uint8_t key[16], const uint8_t* in, uint8_t* out, size_t length) {
  Ecb(key, true, in, out, length);
}

namespace {

void Cbc(const uint8_t key[16], bool decrypt, const uint8_t iv[16], const uint8_t* in,
         uint8_t* out, size_t length) {
  Sm4RoundKeys keys;
  vt_sm4_prepare_key(key, &keys);
  const uint32_t* round_keys = decrypt ? keys.decrypt : keys.encrypt;
  auto blocks = [round_keys](const uint8_t* from, uint8_t* to, size_t count) {
    vt_sm4_crypt_blocks(round_keys, from, to, count);
  };
  if (decrypt) {
    vt_cbc_chain_decrypt(blocks, iv, in, out, length);
  } else {
    vt_cbc_chain_encrypt(blocks, iv, in, out, length);
  }
}

}  // namespace

void vt_sm4_enc_cbc(const uint8_t key[16], const uint8_t iv[16], const uint8_t* in, uint8_t* out,
                    size_t length) {
  Cbc(key, false, iv, in, out, length);
}

void vt_sm4_dec_cbc(const uint8_t key[16], const uint8_t iv[16], const uint8_t* in, uint8_t* out,
                    size_t length) {
  Cbc(key, true, iv, in, out, length);
}
