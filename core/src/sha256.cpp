/*
 * Computes SHA-256 by folding 64-byte blocks into a state of eight 32-bit words, using either
 * portable code or the x86 SHA instructions. A context is initialised, updated any number of
 * times, finalised and then read; the one-shot functions run that sequence on a local context.
 * Update and finalise hand the block function to the shared digest routines, and that function
 * picks the implementation at run time. Both implementations take and leave the state in the same
 * word order, so they are interchangeable between calls.
 */
#include "sha256.h"

#include "common.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VT_SHA256_HARDWARE 1
#endif

namespace {

// The 16-byte alignment is required by the aligned loads in the hardware path, which read four
// constants at a time from offsets that are multiples of four words.
alignas(16) constexpr uint32_t kRoundConstants[64] = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2,
};

constexpr uint32_t kInitial[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                  0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

// n must be from 1 to 31, since a count of 0 would shift left by 32, which is undefined. The
// counts used here run from 2 to 25.
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Assembling the word byte by byte works for unaligned input and on either byte order: 61 62 63 80
// becomes 0x61626380.
inline uint32_t LoadBig(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// One round. The caller rotates the register names instead of shifting the values:
// afterwards d holds the new e and h the new a.
inline void Round(uint32_t a, uint32_t b, uint32_t c, uint32_t& d, uint32_t e, uint32_t f,
                  uint32_t g, uint32_t& h, uint32_t kw) {
  // The e, f, g term takes each bit from f where e is 1 and from g where e is 0; the a, b, c term
  // below is a bitwise majority. Sums wrap modulo 2^32, as the algorithm requires, so the types
  // must stay unsigned.
  const uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kw;
  const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
  d += t1;
  h = t1 + t2;
}

void CalcChunk(uint32_t state[8], const uint8_t* chunk) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) w[i] = LoadBig(chunk + 4 * i);
  // Each later word depends on four earlier ones, so the order is fixed: w[16] comes from w[0],
  // w[1], w[9] and w[14].
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  // Round 0 leaves the new a in h, so round 1 passes h first, and so on. After eight rounds every
  // name is back in its own role, which lets the loop repeat and the final additions pair a with
  // state[0].
  for (int i = 0; i < 64; i += 8) {
    Round(a, b, c, d, e, f, g, h, kRoundConstants[i] + w[i]);
    Round(h, a, b, c, d, e, f, g, kRoundConstants[i + 1] + w[i + 1]);
    Round(g, h, a, b, c, d, e, f, kRoundConstants[i + 2] + w[i + 2]);
    Round(f, g, h, a, b, c, d, e, kRoundConstants[i + 3] + w[i + 3]);
    Round(e, f, g, h, a, b, c, d, kRoundConstants[i + 4] + w[i + 4]);
    Round(d, e, f, g, h, a, b, c, kRoundConstants[i + 5] + w[i + 5]);
    Round(c, d, e, f, g, h, a, b, kRoundConstants[i + 6] + w[i + 6]);
    Round(b, c, d, e, f, g, h, a, kRoundConstants[i + 7] + w[i + 7]);
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

}  // namespace

void vt_sha256_blocks_portable(uint32_t state[8], const uint8_t* data, size_t blocks) {
  for (size_t i = 0; i < blocks; ++i) CalcChunk(state, data + 64 * i);
}

#ifdef VT_SHA256_HARDWARE
// The SHA extensions keep the state as the register pairs ABEF and CDGH; each pair of rounds
// consumes two message-plus-constant words, and the message schedule advances four words at a
// time in four rotating registers.
__attribute__((target("sha,sse4.1,ssse3"))) void vt_sha256_blocks_hardware(uint32_t state[8],
                                                                             const uint8_t* data,
                                                                             size_t blocks) {
  // Reverses the bytes within each 32-bit word, because message words are big-endian and x86 lanes
  // are little-endian.
  const __m128i byte_swap = _mm_set_epi64x(0x0C0D0E0F08090A0BULL, 0x0405060700010203ULL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  // Register names list words from the highest lane to the lowest, so dcba has a in lane 0. These
  // four steps regroup the two halves of the state into the layout the round instruction expects.
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abef_saved = abef, cdgh_saved = cdgh;
    __m128i msg[4];
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      if (g < 4) {
        msg[g] = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)), byte_swap);
      }
      __m128i kw = _mm_add_epi32(
          msg[g % 4], _mm_load_si128(reinterpret_cast<const __m128i*>(kRoundConstants + 4 * g)));
      // The instruction returns the new ABEF, while the old ABEF becomes the new CDGH. Writing the
      // result to cdgh therefore swaps the roles of the two registers, and the second call below
      // swaps them back.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, kw);
      if (g >= 3 && g <= 14) {
        // Supplies the words seven places back. At g = 3 it holds w[9] to w[12], which complete
        // w[16] to w[19] in msg[0]. The last group needed is made at g = 14.
        const __m128i carry = _mm_alignr_epi8(msg[g % 4], msg[(g + 3) % 4], 4);
        msg[(g + 1) % 4] =
            _mm_sha256msg2_epu32(_mm_add_epi32(msg[(g + 1) % 4], carry), msg[g % 4]);
      }
      // The round instruction reads only the two low words, so the upper two sums are moved down
      // for the second pair of rounds.
      kw = _mm_shuffle_epi32(kw, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, kw);
      // Starts the group four steps ahead by adding the s0 terms. It must follow the carry step,
      // which still needs msg[(g - 1) % 4] as plain message words.
      if (g >= 1 && g <= 12) msg[(g - 1) % 4] = _mm_sha256msg1_epu32(msg[(g - 1) % 4], msg[g % 4]);
    }
    abef = _mm_add_epi32(abef, abef_saved);
    cdgh = _mm_add_epi32(cdgh, cdgh_saved);
  }
  // Reverses the regrouping done at the start, so the state is stored again as a to h in memory
  // order.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}
#else
// Keeps the name available on other processors, so the dispatcher below compiles unchanged and
// gives the same result.
void vt_sha256_blocks_hardware(uint32_t state[8], const uint8_t* data, size_t blocks) {
  vt_sha256_blocks_portable(state, data, blocks);
}
#endif

void vt_sha256_blocks(uint32_t state[8], const uint8_t* data, size_t blocks) {
  if (blocks == 0) return;
  // Tested at run time because an x86 build can run on a processor without the SHA extensions,
  // where those instructions would fault.
  if (vt_cpu_has_sha()) {
    vt_sha256_blocks_hardware(state, data, blocks);
  } else {
    vt_sha256_blocks_portable(state, data, blocks);
  }
}

void vt_sha256_init(Sha256Context* ctx) { vt_digest_start(ctx, kInitial); }

void vt_sha256_update(Sha256Context* ctx, const uint8_t* data, uint64_t length) {
  vt_digest_update(ctx, data, length, vt_sha256_blocks);
}

void vt_sha256_finalize(Sha256Context* ctx) { vt_digest_finish(ctx, vt_sha256_blocks); }

void vt_sha256_read(const Sha256Context* ctx, uint8_t out[32]) { vt_digest_read(ctx, out); }

// The 32 digest bytes fill all 64 characters, leaving no room for a terminator in an area of the
// declared size.
void vt_sha256_read_hex(const Sha256Context* ctx, char out[64]) {
  uint8_t digest[kSha256DigestSize];
  vt_sha256_read(ctx, digest);
  vt_bin_to_hex(digest, sizeof(digest), out);
}

void vt_sha256_easy_hash(const uint8_t* data, uint64_t length, uint8_t out[32]) {
  Sha256Context ctx;
  vt_sha256_init(&ctx);
  vt_sha256_update(&ctx, data, length);
  vt_sha256_finalize(&ctx);
  vt_sha256_read(&ctx, out);
}

void vt_sha256_easy_hash_hex(const uint8_t* data, uint64_t length, char out[64]) {
  uint8_t digest[kSha256DigestSize];
  vt_sha256_easy_hash(data, length, digest);
  vt_bin_to_hex(digest, sizeof(digest), out);
}

// Only the first 16 digest bytes are converted, so the text equals the first 32 characters of the
// full hexadecimal form.
void vt_sha256_easy_hash_hex_16(const uint8_t* data, uint64_t length, char out[32]) {
  uint8_t digest[kSha256DigestSize];
  vt_sha256_easy_hash(data, length, digest);
  vt_bin_to_hex(digest, 16, out);
}
