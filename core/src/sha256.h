// SHA-256 (FIPS 180-4), with the processor's SHA extensions when it has them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common.h"

constexpr size_t kSha256DigestSize = 32;

using Sha256Context = DigestContext;

void vt_sha256_init(Sha256Context* ctx);
void vt_sha256_update(Sha256Context* ctx, const uint8_t* data, uint64_t length);
// Pads and compresses the last block(s); the digest is then in state.
void vt_sha256_finalize(Sha256Context* ctx);
void vt_sha256_read(const Sha256Context* ctx, uint8_t out[32]);
// 64 lower-case hexadecimal characters, no terminating zero.
void vt_sha256_read_hex(const Sha256Context* ctx, char out[64]);

void vt_sha256_easy_hash(const uint8_t* data, uint64_t length, uint8_t out[32]);
void vt_sha256_easy_hash_hex(const uint8_t* data, uint64_t length, char out[64]);
// The first 16 digest bytes as 32 hexadecimal characters.
void vt_sha256_easy_hash_hex_16(const uint8_t* data, uint64_t length, char out[32]);

// Compression of whole 64-byte blocks: the dispatching form, and the two implementations it
// chooses from (the hardware one only where vt_cpu_has_sha() is true).
void vt_sha256_blocks(uint32_t state[8], const uint8_t* data, size_t blocks);
void vt_sha256_blocks_portable(uint32_t state[8], const uint8_t* data, size_t blocks);
void vt_sha256_blocks_hardware(uint32_t state[8], const uint8_t* data, size_t blocks);
