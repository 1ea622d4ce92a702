// The codec library's operations behind the exported functions: sealed text and its codecs,
// the built-in key builders, the text digests, the SM2 entry points and the version text.
// Every function takes the caller's output area as out/len (capacity in, result length out).
#pragma once

#include <cstddef>
#include <cstdint>

#include "sm2.h"

// Built-in keys: each builder clears a 17-byte area, places the 16 bytes of stored text in
// it, reverses them, then exchanges bytes 0-3 with 4-7 and 8-11 with 12-15. Returns 0.
int vt_core_build_key(const char stored[16], uint8_t key[17]);
int vt_core_make_content_key(uint8_t key[17]);
int vt_core_make_key(uint8_t key[17]);
int vt_core_make_config_key(uint8_t key[17]);

// Sealed text under a built-in key (content, general or configuration).
int32_t vt_encode_content_sm(const char* in, uint32_t n, char* out, uint32_t* len);
int32_t vt_decode_content_sm(const char* in, uint32_t n, char* out, uint32_t* len);
int32_t vt_encode_content_aes(const char* in, uint32_t n, char* out, uint32_t* len);
int32_t vt_decode_content_aes(const char* in, uint32_t n, char* out, uint32_t* len);
int32_t vt_encode(const char* in, uint32_t n, char* out, uint32_t* len);
int32_t vt_decode(const char* in, uint32_t n, char* out, uint32_t* len);
int32_t vt_encode_sm4(const char* in, uint32_t n, char* out, uint32_t* len);
int32_t vt_decode_sm4(const char* in, uint32_t n, char* out, uint32_t* len);
int32_t vt_encode_config(const char* in, uint32_t n, char* out, uint32_t* len);
int32_t vt_decode_config(const char* in, uint32_t n, char* out, uint32_t* len);

// Sealed text under the caller's key.
int32_t vt_encode_key(const char* in, uint32_t n, const uint8_t* key, uint32_t key_len, char* out,
                      uint32_t* len);
int32_t vt_decode_key(const char* in, uint32_t n, const uint8_t* key, uint32_t key_len, char* out,
                      uint32_t* len);
int32_t vt_encode_sm4_key(const char* in, uint32_t n, const uint8_t* key, uint32_t key_len,
                          char* out, uint32_t* len);
int32_t vt_decode_sm4_key(const char* in, uint32_t n, const uint8_t* key, uint32_t key_len,
                          char* out, uint32_t* len);
int32_t vt_ecb_encrypt_aes(const uint8_t* key, uint32_t key_len, const char* in, uint32_t n,
                           char* out, uint32_t* len);
int32_t vt_ecb_decrypt_aes(const uint8_t* key, uint32_t key_len, const char* in, uint32_t n,
                           char* out, uint32_t* len);
int32_t vt_ecb_encrypt_sm4(const uint8_t* key, uint32_t key_len, const char* in, uint32_t n,
                           char* out, uint32_t* len);
int32_t vt_ecb_decrypt_sm4(const uint8_t* key, uint32_t key_len, const char* in, uint32_t n,
                           char* out, uint32_t* len);

// Sealed text with the vector applied to every block on its own.
int32_t vt_cbc_encrypt_sm4(const uint8_t* key, uint32_t key_len, const uint8_t* iv,
                           uint32_t iv_len, const char* in, uint32_t n, char* out, uint32_t* len);
int32_t vt_cbc_decrypt_sm4(const uint8_t* key, uint32_t key_len, const uint8_t* iv,
                           uint32_t iv_len, const char* in, uint32_t n, char* out, uint32_t* len);
int32_t vt_cbc_encrypt_aes(const uint8_t* key, uint32_t key_len, const uint8_t* iv,
                           uint32_t iv_len, const char* in, uint32_t n, char* out, uint32_t* len);
int32_t vt_cbc_decrypt_aes(const uint8_t* key, uint32_t key_len, const uint8_t* iv,
                           uint32_t iv_len, const char* in, uint32_t n, char* out, uint32_t* len);

// Text digests as 64 hexadecimal characters.
int32_t vt_message_digest_sm3(const char* in, uint32_t n, char* out, uint32_t* len);
int32_t vt_message_digest_sha256(const char* in, uint32_t n, char* out, uint32_t* len);

// Version JSON.
int32_t vt_info(char* out, uint32_t* len);

// SM2 with Base64 keys, digests, signatures and ciphertexts.
int32_t vt_make_sm2_key(char* private_out, uint32_t* private_len, char* public_out,
                        uint32_t* public_len, RandomSource random = vt_os_random);
int32_t vt_make_sm2_private_key(const char* seed, uint32_t n, char* out, uint32_t* len);
int32_t vt_make_sm2_public_key(const char* seed, uint32_t n, char* out, uint32_t* len);
int32_t vt_sm2_encrypt(const char* in, uint32_t n, const char* public_key,
                       uint32_t public_key_len, char* out, uint32_t* len, int32_t mode,
                       RandomSource random = vt_os_random);
int32_t vt_sm2_decrypt(const char* in, uint32_t n, const char* private_key,
                       uint32_t private_key_len, char* out, uint32_t* len, int32_t mode);
int32_t vt_sm2_hash(const char* in, uint32_t n, char* out, uint32_t* len);
int32_t vt_sm2_sign(const char* in, uint32_t n, const char* private_key, uint32_t private_key_len,
                    char* digest_out, uint32_t* digest_len, char* signature_out,
                    uint32_t* signature_len, RandomSource random = vt_os_random);
int32_t vt_sm2_verify(const char* digest, uint32_t digest_len, const char* signature,
                      uint32_t signature_len, const char* public_key, uint32_t public_key_len);
