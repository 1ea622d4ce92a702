#include "sm3.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr uint32_t kInitial[8] = {0x7380166F, 0x4914B2B9, 0x172442D7, 0xDA8A0600,
                                  0xA96F30BC, 0x163138AA, 0xE38DEE4D, 0xB0FB0E4E};

constexpr uint32_t Rotl(uint32_t x, int n) { return n == 0 ? x : (x << n) | (x >> (32 - n)); }

// Round constants already rotated left by (j mod 32).
constexpr std::array<uint32_t, 64> MakeRotatedConstants() {
  std::array<uint32_t, 64> t{};
  for (int j = 0; j < 64; ++j) t[j] = Rotl(j < 16 ? 0x79CC4519 : 0x7A879D8A, j % 32);
  return t;
}

constexpr auto kT = MakeRotatedConstants();

inline uint32_t P0(uint32_t x) { return x ^ Rotl(x, 9) ^ Rotl(x, 17); }
inline uint32_t P1(uint32_t x) { return x ^ Rotl(x, 15) ^ Rotl(x, 23); }

inline uint32_t LoadBig(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// One step: afterwards d holds the new A and h the new E, b and f are rotated in place.
inline void Step(bool early, uint32_t a, uint32_t& b, uint32_t c, uint32_t& d, uint32_t e,
                 uint32_t& f, uint32_t g, uint32_t& h, uint32_t t, uint32_t w, uint32_t w1) {
  const uint32_t a12 = Rotl(a, 12);
  const uint32_t ss1 = Rotl(a12 + e + t, 7);
  const uint32_t ss2 = ss1 ^ a12;
  const uint32_t ff = early ? a ^ b ^ c : (a & b) | (c & (a | b));
  const uint32_t gg = early ? e ^ f ^ g : ((f ^ g) & e) ^ g;
  const uint32_t tt1 = ff + d + ss2 + w1;
  const uint32_t tt2 = gg + h + ss1 + w;
  b = Rotl(b, 9);
  d = tt1;
  f = Rotl(f, 19);
  h = P0(tt2);
}

// The message words live in a window of 16: once step j has used word j, its slot takes
// word j + 16. Instead of shifting the registers, each step hands the roles on by one.
__attribute__((always_inline)) inline void CompressBody(uint32_t state[8], const uint8_t* data,
                                                        size_t blocks) {
  for (; blocks > 0; --blocks, data += 64) {
    uint32_t w[16];
    for (int j = 0; j < 16; ++j) w[j] = LoadBig(data + 4 * j);
    uint32_t v[8];
    std::memcpy(v, state, sizeof(v));
#pragma GCC unroll 64
    for (int j = 0; j < 64; ++j) {
      const int r = (4 - (j & 3)) & 3;  // which register plays A (and, offset by 4, E)
      Step(j < 16, v[r], v[(r + 1) & 3], v[(r + 2) & 3], v[(r + 3) & 3], v[4 + r],
           v[4 + ((r + 1) & 3)], v[4 + ((r + 2) & 3)], v[4 + ((r + 3) & 3)], kT[j], w[j & 15],
           w[j & 15] ^ w[(j + 4) & 15]);
      if (j < 52) {
        w[j & 15] = P1(w[j & 15] ^ w[(j + 7) & 15] ^ Rotl(w[(j + 13) & 15], 15)) ^
                    Rotl(w[(j + 3) & 15], 7) ^ w[(j + 10) & 15];
      }
    }
    for (int i = 0; i < 8; ++i) state[i] ^= v[i];
  }
}

void CompressPortable(uint32_t state[8], const uint8_t* data, size_t blocks) {
  CompressBody(state, data, blocks);
}

#if defined(__x86_64__) || defined(__i386__)
// The same code with rotations that leave their source alone (fewer register copies).
__attribute__((target("bmi2"))) void CompressBmi2(uint32_t state[8], const uint8_t* data,
                                                   size_t blocks) {
  CompressBody(state, data, blocks);
}
#endif

void Compress(uint32_t state[8], const uint8_t* data, size_t blocks) {
#if defined(__x86_64__) || defined(__i386__)
  if (vt_cpu_has_bmi2()) {
    CompressBmi2(state, data, blocks);
    return;
  }
#endif
  CompressPortable(state, data, blocks);
}

// A context that continues from the chaining value of an earlier piece.
void Resume(Sm3Context* ctx, const uint8_t chain[kSm3DigestSize]) {
  uint32_t words[8];
  for (int i = 0; i < 8; ++i) words[i] = LoadBig(chain + 4 * i);
  vt_digest_start(ctx, words);
}

}  // namespace

void vt_sm3_init(Sm3Context* ctx) { vt_digest_start(ctx, kInitial); }

void vt_sm3_update(Sm3Context* ctx, const uint8_t* data, size_t length) {
  vt_digest_update(ctx, data, length, Compress);
}

void vt_sm3_final(Sm3Context* ctx, uint8_t* out, size_t out_length) {
  vt_digest_finish(ctx, Compress);
  uint8_t digest[kSm3DigestSize];
  vt_digest_read(ctx, digest);
  std::memcpy(out, digest, std::min(out_length, kSm3DigestSize));
}

int vt_sm3_hash(const uint8_t* data, size_t length, uint8_t* out, size_t out_length) {
  if (out_length == 0 || out_length > kSm3DigestSize) return -1;
  Sm3Context ctx;
  vt_sm3_init(&ctx);
  vt_sm3_update(&ctx, data, length);
  vt_sm3_final(&ctx, out, out_length);
  return 0;
}

int vt_sm3_hash_flag(const uint8_t* data, size_t length, size_t total_length, uint8_t* out,
                     size_t out_length, int flag) {
  if (out_length == 0 || out_length > kSm3DigestSize) return -1;
  Sm3Context ctx;
  switch (flag) {
    case kSm3Whole:
      // Never read past the bytes the caller has.
      if (total_length > length) return -1;
      return vt_sm3_hash(data, total_length, out, out_length);
    case kSm3Start:
    case kSm3Continue:
      if (length % 64 != 0) return -1;
      if (flag == kSm3Start) {
        vt_sm3_init(&ctx);
      } else {
        Resume(&ctx, out);
      }
      vt_sm3_update(&ctx, data, length);
      vt_digest_read(&ctx, out);
      return 0;
    case kSm3Finish:
      Resume(&ctx, out);
      vt_sm3_update(&ctx, data, length);
      ctx.total = total_length;  // the padding counts the whole message
      vt_sm3_final(&ctx, out, out_length);
      return 0;
    default:
      return 0;
  }
}
