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

// Actions of the piecewise digest.
enum Sm3Piece : int {
  kSm3Whole = 0,     // the first total_length bytes at once
  kSm3Start = 1,     // whole 64-byte blocks from the initial value
  kSm3Continue = 2,  // whole 64-byte blocks from the chaining value in out
  kSm3Finish = 3,    // the remaining bytes, then the padding with the total length
};

// Piecewise digest without a context: between calls the 32-byte out area carries the chaining
// value (8 words big-endian), so flags 1 to 3 need all 32 bytes of it. Start and continue take
// only whole blocks (else -1); finish writes out_length digest bytes of the message of
// total_length bytes. Whole digests the first total_length bytes of the length given (-1
// when there are fewer). -1 when out_length is 0 or above 32; any other flag does nothing and
// returns 0.
int vt_sm3_hash_flag(const uint8_t* data, size_t length, size_t total_length, uint8_t* out,
                     size_t out_length, int flag);
