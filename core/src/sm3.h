// SM3 hash (256-bit digest).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common.h"

constexpr size_t kSm3DigestSize = 32;

using Sm3Context = DigestContext;

void vt_sm3_init(Sm3Context* ctx);
// Appends bytes; every full 64-byte block is compressed at once.
void vt_sm3_update(Sm3Context* ctx, const uint8_t* data, size_t length);
// Pads, compresses the last block(s) and writes the first out_length (at most 32) digest bytes.
void vt_sm3_final(Sm3Context* ctx, uint8_t* out, size_t out_length);

// One-shot digest; -1 when out_length is 0 or above 32, else 0.
int vt_sm3_hash(const uint8_t* data, size_t length, uint8_t* out, size_t out_length);
