// SM4 block cipher (128-bit block and key, 32 rounds), table-driven.
#pragma once

#include <cstddef>
#include <cstdint>

// Round keys of one key: 32 words for enciphering, the same in reverse order for deciphering.
struct Sm4RoundKeys {
  uint32_t encrypt[32];
  uint32_t decrypt[32];
};

// Key as 4 big-endian words.
void vt_sm4_key_schedule(const uint32_t key[4], uint32_t encrypt[32], uint32_t decrypt[32]);
void vt_sm4_prepare_key(const uint8_t key[16], Sm4RoundKeys* round_keys);

// One block (4 words) through the 32 rounds with the round keys given.
void vt_sm4_crypt(const uint32_t in[4], uint32_t out[4], const uint32_t round_keys[32]);

// How blocks are transformed: table-driven portable code, or the S-box computed with the
// processor's AES instructions, four blocks per 128-bit register (kHardware) or eight per
// 256-bit register with the vector AES instructions (kWide). All give the same bytes; an
// engine the processor lacks falls back to the next one down.
enum class Sm4Engine { kPortable, kHardware, kWide };

bool vt_sm4_has_engine(Sm4Engine engine);

// The fastest engine the processor has.
Sm4Engine vt_sm4_best_engine();

// Whole 16-byte blocks, each on its own (in may equal out).
void vt_sm4_crypt_blocks(const uint32_t round_keys[32], const uint8_t* in, uint8_t* out,
                         size_t blocks, Sm4Engine engine = vt_sm4_best_engine());

// ECB over length bytes (a multiple of 16) with a 16-byte key.
void vt_sm4_enc_ecb(const uint8_t key[16], const uint8_t* in, uint8_t* out, size_t length);
void vt_sm4_dec_ecb(const uint8_t key[16], const uint8_t* in, uint8_t* out, size_t length);

// CBC over the whole 16-byte blocks of length bytes, chained from block to block, starting from
// the 16-byte vector (which stays as it was); a trailing part shorter than a block is left
// alone in out. in may equal out.
void vt_sm4_enc_cbc(const uint8_t key[16], const uint8_t iv[16], const uint8_t* in, uint8_t* out,
                    size_t length);
void vt_sm4_dec_cbc(const uint8_t key[16], const uint8_t iv[16], const uint8_t* in, uint8_t* out,
                    size_t length);
