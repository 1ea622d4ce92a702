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

// One step. Instead of shifting the eight registers, the caller rotates their names:
// afterwards d holds the new A and h the new E, b and f are rotated in place.
template <bool kEarly>
inline void Step(uint32_t a, uint32_t& b, uint32_t c, uint32_t& d, uint32_t e, uint32_t& f,
                 uint32_t g, uint32_t& h, uint32_t t, uint32_t w, uint32_t w4) {
  const uint32_t a12 = Rotl(a, 12);
  const uint32_t ss1 = Rotl(a12 + e + t, 7);
  const uint32_t ss2 = ss1 ^ a12;
  const uint32_t ff = kEarly ? a ^ b ^ c : (a & b) | (a & c) | (b & c);
  const uint32_t gg = kEarly ? e ^ f ^ g : (e & f) | (~e & g);
  const uint32_t tt1 = ff + d + ss2 + (w ^ w4);
  const uint32_t tt2 = gg + h + ss1 + w;
  b = Rotl(b, 9);
  d = tt1;
  f = Rotl(f, 19);
  h = P0(tt2);
}

template <bool kEarly>
inline void FourSteps(uint32_t v[8], const uint32_t* w, int j) {
  uint32_t &a = v[0], &b = v[1], &c = v[2], &d = v[3], &e = v[4], &f = v[5], &g = v[6], &h = v[7];
  Step<kEarly>(a, b, c, d, e, f, g, h, kT[j], w[j], w[j + 4]);
  Step<kEarly>(d, a, b, c, h, e, f, g, kT[j + 1], w[j + 1], w[j + 5]);
  Step<kEarly>(c, d, a, b, g, h, e, f, kT[j + 2], w[j + 2], w[j + 6]);
  Step<kEarly>(b, c, d, a, f, g, h, e, kT[j + 3], w[j + 3], w[j + 7]);
}

void Compress(uint32_t state[8], const uint8_t* data, size_t blocks) {
  uint32_t w[68];
  for (; blocks > 0; --blocks, data += 64) {
    for (int j = 0; j < 16; ++j) w[j] = LoadBig(data + 4 * j);
    for (int j = 16; j < 68; ++j)
      w[j] = P1(w[j - 16] ^ w[j - 9] ^ Rotl(w[j - 3], 15)) ^ Rotl(w[j - 13], 7) ^ w[j - 6];
    uint32_t v[8];
    std::memcpy(v, state, sizeof(v));
    for (int j = 0; j < 16; j += 4) FourSteps<true>(v, w, j);
    for (int j = 16; j < 64; j += 4) FourSteps<false>(v, w, j);
    for (int i = 0; i < 8; ++i) state[i] ^= v[i];
  }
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
