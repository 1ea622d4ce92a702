/*
 * Supplies hexadecimal output, a UTF-8 shape test, the buffering of digests over 64-byte blocks
 * and processor feature tests. A digest runs through start, updates, finish and read, in that
 * order. Its state lives in the caller's DigestContext, and the compression function is passed to
 * update and finish, so one buffering scheme can serve several algorithms. The feature tests share
 * one answer, found at first use.
 */
#include "common.h"

#include <algorithm>
#include <cstring>

void vt_bin_to_hex(const uint8_t* in, size_t n, char* out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    *out++ = kDigits[in[i] >> 4];
    *out++ = kDigits[in[i] & 15];
  }
}

int vt_core_prenum(uint8_t byte) {
  int ones = 0;
  // The test of bit ends the count at 8 for 0xFF; 0xE4 (11100100) gives 3.
  for (int bit = 7; bit >= 0 && (byte >> bit) & 1; --bit) ++ones;
  return ones;
}

bool vt_core_is_utf8(const uint8_t* bytes, size_t m, size_t readable) {
  size_t i = 0;
  while (i < m) {
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    const int length = vt_core_prenum(bytes[i]);
    // A single one bit marks a continuation byte where a lead byte is due.
    if (length == 1) return false;
    for (int k = 1; k < length; ++k) {
      // The limit is tested before the byte is read.
      if (i + k >= readable || (bytes[i + k] & 0xC0) != 0x80) return false;
    }
    i += static_cast<size_t>(length);
  }
  return true;
}

// The buffer needs no clearing, since buffered says how much of it counts.
void vt_digest_start(DigestContext* ctx, const uint32_t initial[8]) {
  std::memcpy(ctx->state, initial, sizeof(ctx->state));
  ctx->buffered = 0;
  ctx->total = 0;
}

void vt_digest_update(DigestContext* ctx, const uint8_t* data, uint64_t length,
                      DigestBlocks blocks) {
  if (length == 0) return;
  ctx->total += length;
  if (ctx->buffered > 0) {
    // With 10 bytes waiting and 200 arriving, 54 complete the block; of the other 146, 128 are
    // compressed directly and 18 are kept.
    const size_t take = static_cast<size_t>(std::min<uint64_t>(64 - ctx->buffered, length));
    std::memcpy(ctx->buffer + ctx->buffered, data, take);
    ctx->buffered += static_cast<uint32_t>(take);
    data += take;
    length -= take;
    // A block that is still short must leave here, as the code below overwrites buffer and
    // buffered.
    if (ctx->buffered < 64) return;
    blocks(ctx->state, ctx->buffer, 1);
    ctx->buffered = 0;
  }
  if (length >= 64) blocks(ctx->state, data, static_cast<size_t>(length / 64));
  const size_t rest = static_cast<size_t>(length % 64);
  if (rest > 0) std::memcpy(ctx->buffer, data + (length - rest), rest);
  ctx->buffered = static_cast<uint32_t>(rest);
}

void vt_digest_finish(DigestContext* ctx, DigestBlocks blocks) {
  const uint64_t bits = ctx->total * 8;
  uint8_t tail[128] = {};
  std::memcpy(tail, ctx->buffer, ctx->buffered);
  tail[ctx->buffered] = 0x80;
  // The 0x80 byte and the 8-byte bit count need 9 bytes: 55 waiting bytes still fit one block, 56
  // take two.
  const size_t tail_length = ctx->buffered + 9 <= 64 ? 64 : 128;
  for (int i = 0; i < 8; ++i) tail[tail_length - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  blocks(ctx->state, tail, tail_length / 64);
  ctx->buffered = 0;
}

void vt_digest_read(const DigestContext* ctx, uint8_t out[32]) {
  for (int i = 0; i < 8; ++i) {
    for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<uint8_t>(ctx->state[i] >> (24 - 8 * k));
  }
}

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>

namespace {

struct CpuFeatures {
  bool aes = false;
  bool sha = false;
  bool bmi2 = false;
  bool wide_aes = false;  // AES on 256-bit registers (AVX2 and VAES, with the OS saving them)
};

// Whether the operating system saves the 256-bit register state across switches.
__attribute__((target("xsave"))) bool OsSavesWideRegisters() {
  constexpr unsigned long long kSseAndAvxState = 0x6;
  return (_xgetbv(0) & kSseAndAvxState) == kSseAndAvxState;
}

CpuFeatures DetectCpu() {
  CpuFeatures features;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return features;
  // Read out now, because the leaf 7 query overwrites the registers.
  const bool ssse3 = c & bit_SSSE3, sse41 = c & bit_SSE4_1;
  // The OSXSAVE test must come first: without that bit the xgetbv instruction faults.
  const bool avx_usable = (c & bit_OSXSAVE) && (c & bit_AVX) && OsSavesWideRegisters();
  features.aes = (c & bit_AES) && sse41;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
    constexpr unsigned kVaesBit = 1u << 9;  // leaf 7, ECX
    features.sha = (b & bit_SHA) && ssse3 && sse41;
    features.bmi2 = b & bit_BMI2;
    features.wide_aes = features.aes && avx_usable && (b & bit_AVX2) && (c & kVaesBit);
  }
  return features;
}

// Detected once; the answer never changes afterwards.
const CpuFeatures& Cpu() {
  // C++ runs this initialisation once even when threads arrive together.
  static const CpuFeatures features = DetectCpu();
  return features;
}

}  // namespace

bool vt_cpu_has_aes() { return Cpu().aes; }
bool vt_cpu_has_sha() { return Cpu().sha; }
bool vt_cpu_has_bmi2() { return Cpu().bmi2; }
bool vt_cpu_has_wide_aes() { return Cpu().wide_aes; }
#else
bool vt_cpu_has_aes() { return false; }
bool vt_cpu_has_sha() { return false; }
bool vt_cpu_has_bmi2() { return false; }
bool vt_cpu_has_wide_aes() { return false; }
#endif
