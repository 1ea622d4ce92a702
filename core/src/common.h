// Byte helpers of the codec library: lower-case hexadecimal and a lenient UTF-8 test.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
bool vt_cpu_has_wide_aes();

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

// Cipher-block chaining over the whole 16-byte blocks of length bytes; a trailing part shorter
// than a block is left alone in out. `blocks(in, out, count)` transforms count blocks each on
// its own. in may equal out; the vector is read, never updated.
template <typename Blocks>
void vt_cbc_chain_encrypt(Blocks&& blocks, const uint8_t iv[16], const uint8_t* in, uint8_t* out,
                          size_t length) {
  uint8_t chain[16];
  std::memcpy(chain, iv, sizeof(chain));
  for (size_t at = 0; at + 16 <= length; at += 16) {
    for (int i = 0; i < 16; ++i) chain[i] ^= in[at + i];
    blocks(chain, chain, 1);
    std::memcpy(out + at, chain, sizeof(chain));
  }
}

// Deciphering needs no chaining value until after the block transform, so several blocks go
// through it together; their ciphertext is kept aside in case in and out are the same area.
template <typename Blocks>
void vt_cbc_chain_decrypt(Blocks&& blocks, const uint8_t iv[16], const uint8_t* in, uint8_t* out,
                          size_t length) {
  constexpr size_t kGroup = 8 * 16;
  uint8_t previous[16];
  uint8_t cipher[kGroup];
  std::memcpy(previous, iv, sizeof(previous));
  const size_t whole = length / 16 * 16;
  for (size_t at = 0; at < whole; at += kGroup) {
    const size_t take = std::min(kGroup, whole - at);
    std::memcpy(cipher, in + at, take);
    blocks(cipher, out + at, take / 16);
    for (size_t i = 0; i < 16; ++i) out[at + i] ^= previous[i];
    for (size_t i = 16; i < take; ++i) out[at + i] ^= cipher[i - 16];
    std::memcpy(previous, cipher + take - 16, sizeof(previous));
  }
}
