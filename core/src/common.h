// Byte helpers of the codec library: lower-case hexadecimal and a lenient UTF-8 test.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes 2n lower-case hexadecimal characters, high nibble first, no terminating zero.
void vt_bin_to_hex(const uint8_t* in, size_t n, char* out);

// Number of consecutive one bits from the most significant bit down (0 to 8).
int vt_core_prenum(uint8_t byte);

// True when the first m bytes form lead bytes each followed by its continuation bytes
// (10xxxxxx). A sequence that starts before m is tested whole; its continuation bytes are read
// only within the `readable` bytes, and a sequence cut short by that limit fails the test.
// Overlong forms, surrogates and lead bytes with up to 8 one bits are not refused.
bool vt_core_is_utf8(const uint8_t* bytes, size_t m, size_t readable);

// Processor features that the accelerated block functions need (x86-64 only; false elsewhere).
bool vt_cpu_has_aes();
bool vt_cpu_has_sha();
bool vt_cpu_has_bmi2();

// Running state of a digest over 64-byte blocks with the length padding that SM3 and SHA-256
// share (a one bit, zero bits, the 64-bit big-endian bit count).
struct DigestContext {
  uint32_t state[8];
  uint8_t buffer[64];
  uint32_t buffered;  // bytes waiting in buffer
  uint64_t total;     // bytes absorbed so far
};

// Compression of whole blocks.
using DigestBlocks = void (*)(uint32_t state[8], const uint8_t* data, size_t blocks);

void vt_digest_start(DigestContext* ctx, const uint32_t initial[8]);
// Completes a partly filled buffer first, compresses whole blocks straight from the input and
// keeps the rest.
void vt_digest_update(DigestContext* ctx, const uint8_t* data, uint64_t length,
                      DigestBlocks blocks);
void vt_digest_finish(DigestContext* ctx, DigestBlocks blocks);
// The chaining words big-endian, first word first.
void vt_digest_read(const DigestContext* ctx, uint8_t out[32]);
