// SM2 on the recommended 256-bit curve: key derivation, random scalars and the byte-level
// cores of key making, signatures and public-key encryption. Numbers are 32 bytes big-endian,
// points 64 bytes (x then y, no format byte). The curve arithmetic runs on OpenSSL's BIGNUM
// and EC_POINT, with the curve built from the exported tables P, A, B, N and G.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kSm2ScalarSize = 32;
constexpr size_t kSm2PointSize = 64;
constexpr size_t kSm2CipherOverhead = 96;  // C1 (64 bytes) and C3 (32 bytes)

// GB/T 32918 key derivation with SM3: digests of z followed by a 32-bit big-endian counter
// from 1, concatenated and cut to k bytes.
void vt_kdf(const uint8_t* z, size_t z_length, size_t k, uint8_t* out);

// Source of random bytes: fills n bytes and returns 0, or returns -1.
using RandomSource = int (*)(uint8_t* out, size_t n);

// The operating system's random source (getrandom).
int vt_os_random(uint8_t* out, size_t n);

// Fills out with count characters drawn independently and uniformly from the 62 letters and
// digits, from the random source; no terminating zero. 0, or -1 when the source fails (the
// count bytes are then zero). Not for keys or nonces: those come from vt_sm2_random_scalar.
int vt_core_make_random(char* out, uint32_t count, RandomSource random = vt_os_random);

// A scalar drawn uniformly from [1, n - below_order] (below_order 1 for nonces, 2 for private
// keys, which keeps 1 + d invertible) by rejection sampling. -1 when the source fails.
int vt_sm2_random_scalar(RandomSource random, uint32_t below_order, uint8_t out[32]);

// 0 when the point (64 bytes) lies on the curve, else -1.
int vt_sm2_point_verify(const uint8_t point[64]);

// Cores; each returns 0 or -1.
int vt_ecc_make_key(const uint8_t* d, uint32_t d_length, uint8_t* q, uint32_t* q_length);
int vt_ecc_sign(const uint8_t* e, uint32_t e_length, const uint8_t* k, uint32_t k_length,
                const uint8_t* d, uint32_t d_length, uint8_t* signature,
                uint32_t* signature_length);
int vt_ecc_verify(const uint8_t* e, uint32_t e_length, const uint8_t* signature,
                  uint32_t signature_length, const uint8_t* q, uint32_t q_length);
// Ciphertext C1 C2 C3 of m + 96 bytes.
int vt_ecc_encrypt(const uint8_t* message, uint32_t m, const uint8_t* k, uint32_t k_length,
                   const uint8_t* q, uint32_t q_length, uint8_t* cipher, uint32_t* cipher_length);
// From C1 C2 C3; the message area holds cipher_length - 96 bytes.
int vt_ecc_decrypt(const uint8_t* cipher, uint32_t cipher_length, const uint8_t* d,
                   uint32_t d_length, uint8_t* message, uint32_t* message_length);
