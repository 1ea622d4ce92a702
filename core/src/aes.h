// AES-128 block cipher (FIPS-197), with the processor's AES instructions when it has them.
#pragma once

#include <cstddef>
#include <cstdint>

// The expanded key: 11 round keys of 16 bytes.
struct AesRoundKeys {
  uint8_t bytes[176];
};

void vt_aes_key_expansion(const uint8_t key[16], AesRoundKeys* round_keys);

// How the blocks are transformed: portable code, or the processor's AES instructions (only
// where vt_cpu_has_aes() is true; elsewhere the portable code runs).
enum class AesEngine { kPortable, kHardware };

// The hardware where the processor has it.
AesEngine vt_aes_best_engine();

// Whole 16-byte blocks, each on its own (in may equal out).
void vt_aes_encrypt_blocks(const AesRoundKeys& keys, const uint8_t* in, uint8_t* out,
                           size_t blocks, AesEngine engine = vt_aes_best_engine());
void vt_aes_decrypt_blocks(const AesRoundKeys& keys, const uint8_t* in, uint8_t* out,
                           size_t blocks, AesEngine engine = vt_aes_best_engine());

// ECB over length bytes (a multiple of 16) with a 16-byte key: the block is copied to the
// output and transformed there.
void vt_aes_ec_encrypt(const uint8_t* in, const uint8_t key[16], uint8_t* out, size_t length);
void vt_aes_ecb_decrypt(const uint8_t* in, const uint8_t key[16], uint8_t* out, size_t length);

// CBC over the whole 16-byte blocks of length bytes, chained from block to block, starting from
// the 16-byte vector (which stays as it was); a trailing part shorter than a block is left alone
// in out. in may equal out.
void vt_aes_cbc_encrypt_buffer(uint8_t* out, const uint8_t* in, size_t length,
                               const uint8_t key[16], const uint8_t iv[16]);
void vt_aes_cbc_decrypt_buffer(uint8_t* out, const uint8_t* in, size_t length,
                               const uint8_t key[16], const uint8_t iv[16]);
