/*
 * Loads 32-byte scalars and 64-byte points into OpenSSL objects, does the SM2 arithmetic there and
 * writes results back as fixed-width bytes. The vt_ecc_ functions and vt_sm2_point_verify build
 * their own Curve through OpenCurve, which must succeed before the group or its order is used, so
 * calls share no curve state. Points given by the caller enter through PointFromBytes, and
 * encryption and decryption both run MaskWithSharedKey before CheckValue. Nonces are arguments: an
 * unlucky one makes the call return -1, and the caller has to come back with another.
 */
#include "sm2.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "sm3.h"
#include "veltor_sdkcore_common.h"

// The recommended curve of GB/T 32918.5, least significant word first.
extern "C" VT_SDKCORE_API const uint32_t P[8] = {0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF,
                                                 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE};
// Equal to P - 3: only the lowest word differs, 0xFFFFFFFC against 0xFFFFFFFF.
extern "C" VT_SDKCORE_API const uint32_t A[8] = {0xFFFFFFFC, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF,
                                                 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE};
extern "C" VT_SDKCORE_API const uint32_t B[8] = {0x4D940E93, 0xDDBCBD41, 0x15AB8F92, 0xF39789F5,
                                                 0xCF6509A7, 0x4D5A9E4B, 0x9D9F5E34, 0x28E9FA9E};
// The order of G. Besides OpenCurve, vt_sm2_random_scalar reads it directly to compute its upper
// bound.
extern "C" VT_SDKCORE_API const uint32_t N[8] = {0x39D54123, 0x53BBF409, 0x21C6052B, 0x7203DF6B,
                                                 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE};
// x in words 0 to 7 and y in words 8 to 15, each half least significant word first; OpenCurve
// therefore reads y from G + 8.
extern "C" VT_SDKCORE_API const uint32_t G[16] = {
    0x334C74C7, 0x715A4589, 0xF2660BE1, 0x8FE30BBF, 0x6A39C994, 0x5F990446, 0x1F198119, 0x32C4AE2C,
    0x2139F0A0, 0x02DF32E5, 0xC62A4740, 0xD0A9877C, 0x6B692153, 0x59BDCEE3, 0xF4F6779C, 0xBC3736A2};

namespace {

// Wipes the number before releasing it, because a Bn may hold a private key, a nonce or a value
// derived from them.
struct BnFree {
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct CtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct GroupFree {
  void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};
struct PointFree {
  void operator()(EC_POINT* p) const { EC_POINT_clear_free(p); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using CtxPtr = std::unique_ptr<BN_CTX, CtxFree>;
using GroupPtr = std::unique_ptr<EC_GROUP, GroupFree>;
using PointPtr = std::unique_ptr<EC_POINT, PointFree>;

// OpenSSL reports failures on the thread's error queue; the library reports through its
// results only, so whatever a call adds to the queue is dropped when it returns.
class ErrorQueueScope {
 public:
  // The mark keeps errors the caller already had queued. Declare the scope before the OpenSSL
  // objects of a function: locals are destroyed in reverse order, so the queue is then rolled back
  // after they have been freed.
  ErrorQueueScope() { ERR_set_mark(); }
  ~ErrorQueueScope() { ERR_pop_to_mark(); }
  // A copy would pop the queue a second time and could remove errors that belong to the caller.
  ErrorQueueScope(const ErrorQueueScope&) = delete;
  ErrorQueueScope& operator=(const ErrorQueueScope&) = delete;
};

// Reverses the word order and writes each word high byte first. For P, words[7] = 0xFFFFFFFE comes
// first and gives the leading bytes FF FF FF FE.
void WordsToBytes(const uint32_t words[8], uint8_t out[32]) {
  for (int i = 0; i < 8; ++i) {
    const uint32_t word = words[7 - i];
    for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<uint8_t>(word >> (24 - 8 * k));
  }
}

// Reads exactly 32 bytes, so callers check lengths first. The result is null when the allocation
// fails.
Bn Number(const uint8_t* bytes) { return Bn(BN_bin2bn(bytes, kSm2ScalarSize, nullptr)); }

Bn NumberFromWords(const uint32_t words[8]) {
  uint8_t bytes[kSm2ScalarSize];
  WordsToBytes(words, bytes);
  return Number(bytes);
}

// A number that a private scalar or nonce passes through: constant-time arithmetic paths.
Bn Secret(const uint8_t* bytes) {
  Bn number = Number(bytes);
  if (number) BN_set_flags(number.get(), BN_FLG_CONSTTIME);
  return number;
}

// The curve and a scratch context, both belonging to one call.
struct Curve {
  CtxPtr ctx;
  GroupPtr group;
  // Borrowed from group: valid only while group lives, and null until OpenCurve has succeeded.
  const BIGNUM* order = nullptr;
};

bool OpenCurve(Curve* curve) {
  curve->ctx.reset(BN_CTX_new());
  const Bn p = NumberFromWords(P), a = NumberFromWords(A), b = NumberFromWords(B);
  const Bn n = NumberFromWords(N), x = NumberFromWords(G), y = NumberFromWords(G + 8);
  const Bn one(BN_new());
  // All allocations are checked together; the short circuit keeps BN_one from being reached with a
  // null number.
  if (!curve->ctx || !p || !a || !b || !n || !x || !y || !one || !BN_one(one.get())) return false;
  curve->group.reset(EC_GROUP_new_curve_GFp(p.get(), a.get(), b.get(), curve->ctx.get()));
  if (!curve->group) return false;
  const PointPtr generator(EC_POINT_new(curve->group.get()));
  // The last argument of EC_GROUP_set_generator is the cofactor, 1 for this curve, so every point
  // on it except infinity has order n.
  if (!generator ||
      !EC_POINT_set_affine_coordinates(curve->group.get(), generator.get(), x.get(), y.get(),
                                       curve->ctx.get()) ||
      !EC_GROUP_set_generator(curve->group.get(), generator.get(), n.get(), one.get())) {
    return false;
  }
  curve->order = EC_GROUP_get0_order(curve->group.get());
  return true;
}

// 1 <= value <= n - 1.
bool InScalarRange(const Curve& curve, const BIGNUM* value) {
  return !BN_is_zero(value) && !BN_is_negative(value) && BN_cmp(value, curve.order) < 0;
}

// The point of 64 bytes, or null when it is not on the curve.
PointPtr PointFromBytes(const Curve& curve, const uint8_t xy[64]) {
  PointPtr point(EC_POINT_new(curve.group.get()));
  // Infinity has no affine coordinates, so a point returned from here is a finite one.
  const Bn x = Number(xy), y = Number(xy + kSm2ScalarSize);
  if (!point || !x || !y ||
      !EC_POINT_set_affine_coordinates(curve.group.get(), point.get(), x.get(), y.get(),
                                       curve.ctx.get()) ||
      EC_POINT_is_on_curve(curve.group.get(), point.get(), curve.ctx.get()) != 1) {
    return nullptr;
  }
  return point;
}

// Affine x and y of a point as 64 bytes; false at infinity.
bool PointToBytes(const Curve& curve, const EC_POINT* point, uint8_t xy[64]) {
  const Bn x(BN_new()), y(BN_new());
  // BN_bn2binpad pads with leading zeros, so a coordinate that happens to be short still fills its
  // 32 bytes. Without the padding, y and the hashes over these bytes would shift.
  return x && y && !EC_POINT_is_at_infinity(curve.group.get(), point) &&
         EC_POINT_get_affine_coordinates(curve.group.get(), point, x.get(), y.get(),
                                         curve.ctx.get()) &&
         BN_bn2binpad(x.get(), xy, kSm2ScalarSize) == kSm2ScalarSize &&
         BN_bn2binpad(y.get(), xy + kSm2ScalarSize, kSm2ScalarSize) == kSm2ScalarSize;
}

// scalar · point (the base point when point is null) as 64 bytes; false at infinity. A single
// scalar multiplication runs OpenSSL's constant-time ladder.
bool Multiply(const Curve& curve, const BIGNUM* scalar, const EC_POINT* point, uint8_t xy[64]) {
  const PointPtr result(EC_POINT_new(curve.group.get()));
  if (!result) return false;
  // EC_POINT_mul computes n·G + m·Q from its arguments (n, Q, m). The scalar goes in the first
  // place for the base point and in the last for another point, with the unused term null.
  const int done = point == nullptr
                       ? EC_POINT_mul(curve.group.get(), result.get(), scalar, nullptr, nullptr, curve.ctx.get())
                       : EC_POINT_mul(curve.group.get(), result.get(), nullptr, point, scalar, curve.ctx.get());
  return done && PointToBytes(curve, result.get(), xy);
}

// ORs the bytes together without an early exit, so the time does not tell where the first nonzero
// byte is. With n = 0 the result is true.
bool AllZero(const uint8_t* bytes, size_t n) {
  uint8_t any = 0;
  for (size_t i = 0; i < n; ++i) any |= bytes[i];
  return any == 0;
}

// C3 = SM3(x2 || message || y2), with the message digested where it lies. A short one goes
// with x2 and y2 into one piece; a long one is taken in pieces: x2 and the message's first 32
// bytes fill the first block, whole blocks of the message follow straight from the caller's
// bytes, and the rest goes with y2 into the last piece.
void CheckValue(const uint8_t shared[64], const uint8_t* message, size_t m, uint8_t out[32]) {
  constexpr size_t kHalf = kSm2ScalarSize;
  const size_t total = m + kSm2PointSize;
  // 96 bytes suffice for both paths: the short one needs at most 32 + 32 + 32, the long one at
  // most 63 + 32 in its last piece.
  uint8_t piece[kSm2PointSize + kHalf];  // holds x2 or y2: wiped afterwards
  if (m <= kHalf) {
    std::memcpy(piece, shared, kHalf);
    std::memcpy(piece + kHalf, message, m);
    std::memcpy(piece + kHalf + m, shared + kHalf, kHalf);
    vt_sm3_hash_flag(piece, total, total, out, kSm3DigestSize, kSm3Whole);
  } else {
    // Between the three calls out carries the chaining value, so it must be 32 writable bytes that
    // nothing else touches. With m = 200 the pieces are 64, 128 and 72 bytes, which add up to
    // total = 264.
    std::memcpy(piece, shared, kHalf);
    std::memcpy(piece + kHalf, message, kHalf);
    vt_sm3_hash_flag(piece, 2 * kHalf, total, out, kSm3DigestSize, kSm3Start);
    // Rounded down to whole blocks, as kSm3Continue demands. For m from 33 to 95 it is 0 and the
    // middle call hashes nothing.
    const size_t middle = (m - kHalf) / 64 * 64;
    vt_sm3_hash_flag(message + kHalf, middle, total, out, kSm3DigestSize, kSm3Continue);
    const size_t rest = m - kHalf - middle;
    std::memcpy(piece, message + kHalf + middle, rest);
    std::memcpy(piece + rest, shared + kHalf, kHalf);
    vt_sm3_hash_flag(piece, rest + kHalf, total, out, kSm3DigestSize, kSm3Finish);
  }
  OPENSSL_cleanse(piece, sizeof(piece));
}

// message XOR KDF(x2 || y2); false when the derived key is all zero.
bool MaskWithSharedKey(const uint8_t shared[64], const uint8_t* in, size_t m, uint8_t* out) {
  // At least one byte is allocated even for m = 0. In that case AllZero is true for the empty key,
  // so an empty message is refused in both directions.
  std::unique_ptr<uint8_t[]> t(new uint8_t[m > 0 ? m : 1]);
  vt_kdf(shared, kSm2PointSize, m, t.get());
  const bool usable = !AllZero(t.get(), m);
  // Nothing is written to out when the key is unusable.
  for (size_t i = 0; usable && i < m; ++i) out[i] = in[i] ^ t[i];
  OPENSSL_cleanse(t.get(), m);
  return usable;
}

}  // namespace

int vt_os_random(uint8_t* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    // getrandom may deliver fewer bytes than asked for, or be interrupted by a signal before
    // delivering any; the loop goes on from done in either case.
    const ssize_t got = getrandom(out + done, n - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<size_t>(got);
  }
  return 0;
}

int vt_core_make_random(char* out, uint32_t count, RandomSource random) {
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Less the terminating zero of the literal: 62.
  constexpr unsigned kAlphabetSize = sizeof(kAlphabet) - 1;
  // Bytes from here up would favour the first characters: they are drawn again.
  constexpr unsigned kUnbiased = 256 / kAlphabetSize * kAlphabetSize;
  if (count > 0 && out == nullptr) return -1;
  uint8_t draw[64];
  uint32_t done = 0;
  bool failed = false;
  while (done < count && !failed) {
    const uint32_t before = done;
    failed = random(draw, sizeof(draw)) != 0;
    for (size_t i = 0; !failed && i < sizeof(draw) && done < count; ++i) {
      // kUnbiased is 256 / 62 * 62 = 248, so each character has exactly four byte values. Byte 63
      // gives index 1, 'b'; byte 250 is skipped.
      if (draw[i] < kUnbiased) out[done++] = kAlphabet[draw[i] % kAlphabetSize];
    }
    // 64 bytes that all miss (about 2^-320 for a sound source) come from a broken one.
    failed = failed || done == before;
  }
  OPENSSL_cleanse(draw, sizeof(draw));
  if (failed) {
    std::memset(out, 0, count);
    return -1;
  }
  return 0;
}

void vt_kdf(const uint8_t* z, size_t z_length, size_t k, uint8_t* out) {
  Sm3Context with_z;
  vt_sm3_init(&with_z);
  vt_sm3_update(&with_z, z, z_length);
  for (uint32_t counter = 1; k > 0; ++counter) {
    const uint8_t counter_bytes[4] = {static_cast<uint8_t>(counter >> 24),
                                      static_cast<uint8_t>(counter >> 16),
                                      static_cast<uint8_t>(counter >> 8),
                                      static_cast<uint8_t>(counter)};
    // z is absorbed once and the context copied for each counter, which avoids hashing the common
    // prefix again. For k = 70 the rounds write 32, 32 and 6 bytes; for k = 0 nothing is written.
    Sm3Context ctx = with_z;
    vt_sm3_update(&ctx, counter_bytes, sizeof(counter_bytes));
    const size_t take = k < kSm3DigestSize ? k : kSm3DigestSize;
    vt_sm3_final(&ctx, out, take);
    out += take;
    k -= take;
  }
}

int vt_sm2_random_scalar(RandomSource random, uint32_t below_order, uint8_t out[32]) {
  // upper = n - below_order, big-endian.
  uint8_t upper[kSm2ScalarSize];
  WordsToBytes(N, upper);
  // Subtracts byte by byte from the low end, with borrow holding what is still to be taken. With
  // below_order = 0x24 the last byte 0x23 becomes 0xFF and a borrow of 1 turns the next, 0x41,
  // into 0x40.
  uint32_t borrow = below_order;
  for (int i = kSm2ScalarSize - 1; i >= 0 && borrow > 0; --i) {
    const uint32_t value = upper[i];
    upper[i] = static_cast<uint8_t>(value - (borrow & 0xFF));
    borrow = (borrow >> 8) + (value < (borrow & 0xFF) ? 1 : 0);
  }
  // A draw above the bound is rare (about 2^-32), so a source that keeps missing is broken.
  constexpr int kAttempts = 64;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (random(out, kSm2ScalarSize) != 0) break;
    // Both sides are big-endian and equally long, so memcmp orders them as numbers. Drawing again
    // instead of reducing modulo n keeps the distribution uniform.
    if (!AllZero(out, kSm2ScalarSize) && std::memcmp(out, upper, kSm2ScalarSize) <= 0) return 0;
  }
  OPENSSL_cleanse(out, kSm2ScalarSize);
  return -1;
}

int vt_sm2_point_verify(const uint8_t point[64]) {
  ErrorQueueScope errors;
  Curve curve;
  return OpenCurve(&curve) && PointFromBytes(curve, point) ? 0 : -1;
}

int vt_ecc_make_key(const uint8_t* d, uint32_t d_length, uint8_t* q, uint32_t* q_length) {
  if (d_length != kSm2ScalarSize) return -1;
  ErrorQueueScope errors;
  Curve curve;
  const Bn scalar = Secret(d);
  if (!OpenCurve(&curve) || !scalar) return -1;
  // d is not limited to the order here: d and d mod n give the same point.
  if (!BN_nnmod(scalar.get(), scalar.get(), curve.order, curve.ctx.get())) return -1;
  // Infinity makes this fail, so a d that is a multiple of n gives -1. q must have room for 64
  // bytes; q_length is an output and is not read as a capacity.
  if (!Multiply(curve, scalar.get(), nullptr, q)) return -1;
  *q_length = kSm2PointSize;
  return 0;
}

int vt_ecc_sign(const uint8_t* e, uint32_t e_length, const uint8_t* k, uint32_t k_length,
                const uint8_t* d, uint32_t d_length, uint8_t* signature,
                uint32_t* signature_length) {
  if (e_length != kSm2ScalarSize || k_length != kSm2ScalarSize || d_length != kSm2ScalarSize) {
    return -1;
  }
  ErrorQueueScope errors;
  Curve curve;
  const Bn digest = Number(e), nonce = Secret(k), key = Secret(d);
  const Bn r(BN_new()), s(BN_new()), sum(BN_new()), one_plus_d(BN_new());
  if (!OpenCurve(&curve) || !digest || !nonce || !key || !r || !s || !sum || !one_plus_d) return -1;
  // d = n - 1 passes this check, but then 1 + d = n has no inverse and the call fails at
  // BN_mod_inverse below.
  if (!InScalarRange(curve, key.get()) || !InScalarRange(curve, nonce.get())) return -1;
  uint8_t point[kSm2PointSize];
  if (!Multiply(curve, nonce.get(), nullptr, point)) return -1;
  const Bn x1 = Number(point);
  BN_CTX* ctx = curve.ctx.get();
  // r = (e + x1) mod n, neither 0 nor n - k.
  if (!x1 || !BN_mod_add(r.get(), digest.get(), x1.get(), curve.order, ctx) || BN_is_zero(r.get()) ||
      !BN_add(sum.get(), r.get(), nonce.get()) || BN_cmp(sum.get(), curve.order) == 0) {
    return -1;
  }
  // s = (1 + d)^-1 · (k - r·d) mod n.
  if (!BN_copy(one_plus_d.get(), key.get()) || !BN_add_word(one_plus_d.get(), 1)) return -1;
  // Set on the copy itself, since 1 + d is as secret as d and the inversion should take the
  // constant-time path.
  BN_set_flags(one_plus_d.get(), BN_FLG_CONSTTIME);
  const Bn inverse(BN_mod_inverse(nullptr, one_plus_d.get(), curve.order, ctx));
  // s serves as the scratch value in turn: r·d, then k - r·d, then the product with the inverse.
  // With small numbers, n = 11, d = 2, k = 5, r = 3: r·d = 6, k - 6 = 10, the inverse of 3 is 4,
  // so s = 40 mod 11 = 7.
  if (!inverse || !BN_mod_mul(s.get(), r.get(), key.get(), curve.order, ctx) ||
      !BN_mod_sub(s.get(), nonce.get(), s.get(), curve.order, ctx) ||
      !BN_mod_mul(s.get(), inverse.get(), s.get(), curve.order, ctx) || BN_is_zero(s.get()) ||
      BN_bn2binpad(r.get(), signature, kSm2ScalarSize) != kSm2ScalarSize ||
      BN_bn2binpad(s.get(), signature + kSm2ScalarSize, kSm2ScalarSize) != kSm2ScalarSize) {
    return -1;
  }
  *signature_length = 2 * kSm2ScalarSize;
  return 0;
}

int vt_ecc_verify(const uint8_t* e, uint32_t e_length, const uint8_t* signature,
                  uint32_t signature_length, const uint8_t* q, uint32_t q_length) {
  if (e_length != kSm2ScalarSize || signature_length != 2 * kSm2ScalarSize ||
      q_length != kSm2PointSize) {
    return -1;
  }
  ErrorQueueScope errors;
  Curve curve;
  const Bn digest = Number(e), r = Number(signature), s = Number(signature + kSm2ScalarSize);
  const Bn t(BN_new()), x1(BN_new()), expected(BN_new());
  if (!OpenCurve(&curve) || !digest || !r || !s || !t || !x1 || !expected) return -1;
  BN_CTX* ctx = curve.ctx.get();
  // t = r + s mod n must not be 0, or the public key would drop out of the sum below.
  if (!InScalarRange(curve, r.get()) || !InScalarRange(curve, s.get()) ||
      !BN_mod_add(t.get(), r.get(), s.get(), curve.order, ctx) || BN_is_zero(t.get())) {
    return -1;
  }
  const PointPtr key = PointFromBytes(curve, q);
  const PointPtr sum(EC_POINT_new(curve.group.get()));
  // Computes s·G + t·Q, which for a genuine signature is k·G again. With the numbers from
  // vt_ecc_sign, t = 3 + 7 = 10 and s + t·d = 27 = 5 mod 11, the nonce.
  if (!key || !sum || !EC_POINT_mul(curve.group.get(), sum.get(), s.get(), key.get(), t.get(), ctx)) {
    return -1;
  }
  // The point at infinity counts as (0, 0).
  uint8_t point[kSm2PointSize] = {};
  if (!EC_POINT_is_at_infinity(curve.group.get(), sum.get()) && !PointToBytes(curve, sum.get(), point)) {
    return -1;
  }
  if (!BN_bin2bn(point, kSm2ScalarSize, x1.get()) ||
      !BN_mod_add(expected.get(), digest.get(), x1.get(), curve.order, ctx)) {
    return -1;
  }
  // Both sides are already reduced, r by the range check and expected by BN_mod_add, so a plain
  // comparison decides.
  return BN_cmp(expected.get(), r.get()) == 0 ? 0 : -1;
}

int vt_ecc_encrypt(const uint8_t* message, uint32_t m, const uint8_t* k, uint32_t k_length,
                   const uint8_t* q, uint32_t q_length, uint8_t* cipher, uint32_t* cipher_length) {
  if (k_length != kSm2ScalarSize || q_length != kSm2PointSize) return -1;
  ErrorQueueScope errors;
  Curve curve;
  const Bn nonce = Secret(k);
  if (!OpenCurve(&curve) || !nonce || !InScalarRange(curve, nonce.get())) return -1;
  const PointPtr key = PointFromBytes(curve, q);
  uint8_t shared[kSm2PointSize];
  // C1 goes straight into cipher before the message is read, and CheckValue reads the message
  // again after C2 is written: the two buffers must not overlap.
  if (!key || !Multiply(curve, nonce.get(), nullptr, cipher) ||
      !Multiply(curve, nonce.get(), key.get(), shared)) {
    return -1;
  }
  // For m = 5, C1 takes bytes 0 to 63, C2 64 to 68 and C3 69 to 100, 101 in total. On failure
  // cipher may already hold C1, but cipher_length stays as it was.
  const bool masked = MaskWithSharedKey(shared, message, m, cipher + kSm2PointSize);
  if (masked) CheckValue(shared, message, m, cipher + kSm2PointSize + m);
  OPENSSL_cleanse(shared, sizeof(shared));
  if (!masked) return -1;
  *cipher_length = m + static_cast<uint32_t>(kSm2CipherOverhead);
  return 0;
}

int vt_ecc_decrypt(const uint8_t* cipher, uint32_t cipher_length, const uint8_t* d,
                   uint32_t d_length, uint8_t* message, uint32_t* message_length) {
  // This lower limit also keeps the subtraction that yields m from wrapping around.
  if (cipher_length < kSm2CipherOverhead || d_length != kSm2ScalarSize) return -1;
  ErrorQueueScope errors;
  Curve curve;
  const Bn key = Secret(d);
  if (!OpenCurve(&curve) || !key) return -1;
  // C1 has to be on the curve before the private scalar multiplies it, because products with
  // points of other curves can reveal parts of d.
  const PointPtr c1 = PointFromBytes(curve, cipher);
  if (!c1 || !InScalarRange(curve, key.get())) return -1;
  uint8_t shared[kSm2PointSize];
  if (!Multiply(curve, key.get(), c1.get(), shared)) return -1;
  const uint32_t m = cipher_length - static_cast<uint32_t>(kSm2CipherOverhead);
  // The plaintext is written before it is checked, since C3 covers the plaintext; callers must not
  // use message until 0 is returned.
  bool ok = MaskWithSharedKey(shared, cipher + kSm2PointSize, m, message);
  if (ok) {
    uint8_t check[kSm3DigestSize];
    CheckValue(shared, message, m, check);
    // Compares in a time that does not depend on where the first difference lies.
    ok = CRYPTO_memcmp(check, cipher + kSm2PointSize + m, sizeof(check)) == 0;
  }
  OPENSSL_cleanse(shared, sizeof(shared));
  if (!ok) {
    // Removes the unverified plaintext, so a failed check leaves none of it with the caller.
    OPENSSL_cleanse(message, m);
    return -1;
  }
  *message_length = m;
  return 0;
}
