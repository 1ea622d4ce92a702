/*
 * Content codec library: the exported C interface.
 *
 * Conventions shared by every function:
 * - Input: a pointer to bytes and its length n; no terminating zero is needed, except where a
 *   function says it reads text (it then stops at the first zero byte within the n bytes).
 * - Output: a caller-owned area `out` and `len`, which holds the area's capacity in bytes on
 *   entry and the length of the result on return. Before writing a result the whole area is
 *   cleared, so the result is followed by a zero byte whenever the capacity exceeds it. Nothing
 *   is ever written past the capacity.
 * - Keys and initialisation vectors of the symmetric codecs are 16 bytes.
 * - Results: VT_SDKCORE_OK (0); VT_SDKCORE_BAD_ARGUMENT (4097) for a bad argument to a
 *   symmetric codec; VT_SDKCORE_FAILURE (-1) for a capacity too small for the input, a digest
 *   area below 65 bytes, or any SM2 rejection; VT_SDKCORE_REFUSED (-2) when an opener meets the
 *   other cipher's marker, an SM2 result does not fit its area, or an SM2 seed is too long.
 *   A call that fails leaves the area and *len as they were unless its description says so.
 * - Every function is reentrant and may run on several threads at once.
 */
#ifndef VELTOR_SDKCORE_COMMON_H
#define VELTOR_SDKCORE_COMMON_H

#include <stdint.h>

#define VT_SDKCORE_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

enum {
  VT_SDKCORE_OK = 0,
  VT_SDKCORE_BAD_ARGUMENT = 4097,
  VT_SDKCORE_FAILURE = -1,
  VT_SDKCORE_REFUSED = -2
};

/* Version data of the build. */
VT_SDKCORE_API extern const char __VELTOR_LIBSDKCORE_VERSION__[];
VT_SDKCORE_API extern const char __VELTOR_LIBSDKCORE_SYSTEM_ARCH__[];
VT_SDKCORE_API extern const char __VELTOR_LIBSDKCORE_SYSTEM_NAME__[];

/* The standard Base64 alphabet, zero-terminated. */
VT_SDKCORE_API extern const char base64_chars[];

/* SM2 curve: field prime, coefficients, group order (8 words each, least significant word
 * first) and the base point (x then y, 16 words). */
VT_SDKCORE_API extern const uint32_t P[8];
VT_SDKCORE_API extern const uint32_t A[8];
VT_SDKCORE_API extern const uint32_t B[8];
VT_SDKCORE_API extern const uint32_t N[8];
VT_SDKCORE_API extern const uint32_t G[16];

/* SM4 tables: S-box (one entry per word), key-schedule constants CK and system parameter FK. */
VT_SDKCORE_API extern const uint32_t S[256];
VT_SDKCORE_API extern const uint32_t CK[32];
VT_SDKCORE_API extern const uint32_t FK[4];

/* One-line JSON text {"version", "arch", "system", "desc"}; cut to the capacity (with a
 * terminating zero) when the area is too small, *len is always the full text length. A null
 * `out` counts as a capacity of 0; a null `len` gives -1. */
VT_SDKCORE_API int32_t vt_sdkcore_info(char* out, uint32_t* len);

/* Digests as 64 lower-case hexadecimal characters; the area needs at least 65 bytes (else -1).
 * SM3 reads exactly n bytes; SHA-256 reads text: at most n bytes, up to the first zero byte. */
VT_SDKCORE_API int32_t vt_sdkcore_message_digest(const char* in, uint32_t n, char* out,
                                                 uint32_t* len);
VT_SDKCORE_API int32_t vt_sdkcore_message_digest_sha256(const char* in, uint32_t n, char* out,
                                                        uint32_t* len);

/* Sealed text under the built-in content key: SM4 and AES-128. Sealing zero-pads the n bytes
 * to the next multiple of 16 above n, enciphers each block on its own and writes Base64
 * (4 * ceil(P / 3) characters). Opening accepts the own marker ("__&SM&__" / "__&AE&__") in
 * front, refuses the other one with -2, and yields the text up to its first zero byte. */
VT_SDKCORE_API int32_t vt_sdkcore_encode_sm_content(const char* in, uint32_t n, char* out,
                                                    uint32_t* len);
VT_SDKCORE_API int32_t vt_sdkcore_decode_sm_content(const char* in, uint32_t n, char* out,
                                                    uint32_t* len);
VT_SDKCORE_API int32_t vt_sdkcore_encode_aes_content(const char* in, uint32_t n, char* out,
                                                     uint32_t* len);
VT_SDKCORE_API int32_t vt_sdkcore_decode_aes_content(const char* in, uint32_t n, char* out,
                                                     uint32_t* len);

/* Sealed text under the caller's 16-byte key (AES-128 and SM4). */
VT_SDKCORE_API int32_t vt_sdkcore_encode_key(const char* in, uint32_t n, const unsigned char* key,
                                             uint32_t key_len, char* out, uint32_t* len);
VT_SDKCORE_API int32_t vt_sdkcore_decode_key(const char* in, uint32_t n, const unsigned char* key,
                                             uint32_t key_len, char* out, uint32_t* len);
VT_SDKCORE_API int32_t vt_sdkcore_encode_sm4key(const char* in, uint32_t n,
                                                const unsigned char* key, uint32_t key_len,
                                                char* out, uint32_t* len);
VT_SDKCORE_API int32_t vt_sdkcore_decode_sm4key(const char* in, uint32_t n,
                                                const unsigned char* key, uint32_t key_len,
                                                char* out, uint32_t* len);

/* The same sealed text with the key first. */
VT_SDKCORE_API int32_t vt_sdkcore_sm4_ecb_encrypt(const unsigned char* key, uint32_t key_len,
                                                  const char* in, uint32_t n, char* out,
                                                  uint32_t* len);
VT_SDKCORE_API int32_t vt_sdkcore_sm4_ecb_decrypt(const unsigned char* key, uint32_t key_len,
                                                  const char* in, uint32_t n, char* out,
                                                  uint32_t* len);
VT_SDKCORE_API int32_t vt_sdkcore_aes_ecb_encrypt(const unsigned char* key, uint32_t key_len,
                                                  const char* in, uint32_t n, char* out,
                                                  uint32_t* len);
VT_SDKCORE_API int32_t vt_sdkcore_aes_ecb_decrypt(const unsigned char* key, uint32_t key_len,
                                                  const char* in, uint32_t n, char* out,
                                                  uint32_t* len);

/* Sealed text whose every block is combined with the vector before enciphering (the vector is
 * applied to each block afresh; blocks are not chained). An unmarked input whose first opened
 * bytes are not UTF-8 opens to an empty text with result 0. */
VT_SDKCORE_API int32_t vt_sdkcore_sm4_cbc_encrypt(const unsigned char* key, uint32_t key_len,
                                                  const unsigned char* iv, uint32_t iv_len,
                                                  const char* in, uint32_t n, char* out,
                                                  uint32_t* len);
VT_SDKCORE_API int32_t vt_sdkcore_sm4_cbc_decrypt(const unsigned char* key, uint32_t key_len,
                                                  const unsigned char* iv, uint32_t iv_len,
                                                  const char* in, uint32_t n, char* out,
                                                  uint32_t* len);
VT_SDKCORE_API int32_t vt_sdkcore_aes_cbc_encrypt(const unsigned char* key, uint32_t key_len,
                                                  const unsigned char* iv, uint32_t iv_len,
                                                  const char* in, uint32_t n, char* out,
                                                  uint32_t* len);
VT_SDKCORE_API int32_t vt_sdkcore_aes_cbc_decrypt(const unsigned char* key, uint32_t key_len,
                                                  const unsigned char* iv, uint32_t iv_len,
                                                  const char* in, uint32_t n, char* out,
                                                  uint32_t* len);

/* SM2 on the recommended curve. Keys, digests, signatures and ciphertexts are Base64 text:
 * private key and digest 44 characters, public key (X then Y) and signature (r then s) 88,
 * ciphertext 4 * ceil((m + 96) / 3). Mode 1 orders the ciphertext C1 C3 C2, any other mode
 * C1 C2 C3. The signed digest is SM3 of the message alone. Null pointers give -1. */
VT_SDKCORE_API int32_t vt_sdkcore_sm2_make_key(char* private_out, uint32_t* private_len,
                                               char* public_out, uint32_t* public_len);
VT_SDKCORE_API int32_t vt_sdkcore_sm2_private_key(const char* seed, uint32_t n, char* out,
                                                  uint32_t* len);
VT_SDKCORE_API int32_t vt_sdkcore_sm2_public_key(const char* seed, uint32_t n, char* out,
                                                 uint32_t* len);
VT_SDKCORE_API int32_t vt_sdkcore_sm2_encrypt(const char* in, uint32_t n, const char* public_key,
                                              uint32_t public_key_len, char* out, uint32_t* len,
                                              int32_t mode);
VT_SDKCORE_API int32_t vt_sdkcore_sm2_decrypt(const char* in, uint32_t n,
                                              const char* private_key, uint32_t private_key_len,
                                              char* out, uint32_t* len, int32_t mode);
VT_SDKCORE_API int32_t vt_sdkcore_sm2_hash(const char* in, uint32_t n, char* out, uint32_t* len);
VT_SDKCORE_API int32_t vt_sdkcore_sm2_sign(const char* in, uint32_t n, const char* private_key,
                                           uint32_t private_key_len, char* digest_out,
                                           uint32_t* digest_len, char* signature_out,
                                           uint32_t* signature_len);
VT_SDKCORE_API int32_t vt_sdkcore_sm2_verify(const char* digest, uint32_t digest_len,
                                             const char* signature, uint32_t signature_len,
                                             const char* public_key, uint32_t public_key_len);

#ifdef __cplusplus
}
#endif

#endif /* VELTOR_SDKCORE_COMMON_H */
