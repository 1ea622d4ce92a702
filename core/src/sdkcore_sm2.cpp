// The SM2 entry points of the library: Base64 at the boundary, the byte-level cores inside.
#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base64.h"
#include "sdkcore.h"
#include "sm2.h"
#include "sm3.h"
#include "veltor_sdkcore_common.h"

namespace {

// The limit is inclusive: a seed of 384 bytes is accepted, and one of 385 is refused before the
// output area is touched.
constexpr uint32_t kMaxSeed = 384;

// Bytes that hold a private scalar or nonce, wiped when they go.
class SecretBytes {
 public:
  // Takes over the vector's buffer by move, so a freshly decoded private key ends up in this wiped
  // object without a second heap copy being left behind.
  explicit SecretBytes(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  explicit SecretBytes(size_t n) : bytes_(n) {}
  // The wipe runs on every return path, early failures included. OPENSSL_cleanse is used because a
  // plain memset just before the memory is freed may be optimised away.
  ~SecretBytes() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
  // Copying is disabled so that the secret has one owner and one buffer to wipe.
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
};

std::vector<uint8_t> Decode(const char* text, uint32_t n) { return vt_base64_decode(text, n); }

// Must run while *len still holds the capacity, because it zeroes that many bytes. Once *len has
// been replaced by a result length, the tail of the area would be missed.
void ClearArea(char* out, const uint32_t* len) { std::memset(out, 0, *len); }

// Writes the Base64 text of the bytes into a cleared area; -2 (area as it was) when the text
// does not fit.
int32_t PutBase64(const uint8_t* bytes, size_t n, char* out, uint32_t* len) {
  // The comparison is made in 64 bits. Once the text is known to be no longer than *len, narrowing
  // its length to 32 bits below loses nothing.
  const uint64_t text_length = vt_base64_encoded_length(n);
  if (*len < text_length) return VT_SDKCORE_REFUSED;
  ClearArea(out, len);
  vt_base64_encode_to(bytes, n, out);
  *len = static_cast<uint32_t>(text_length);
  return VT_SDKCORE_OK;
}

// The private scalar derived from a seed, after the seed-length test and clearing the area.
int32_t DeriveFromSeed(const char* seed, uint32_t n, char* out, uint32_t* len, SecretBytes* d) {
  if ((seed == nullptr && n > 0) || out == nullptr || len == nullptr) return VT_SDKCORE_FAILURE;
  if (n > kMaxSeed) return VT_SDKCORE_REFUSED;
  ClearArea(out, len);
  vt_kdf(reinterpret_cast<const uint8_t*>(seed), n, kSm2ScalarSize, d->data());
  return VT_SDKCORE_OK;
}

// Computes the public point from the scalar it is given; no randomness is involved. Both the
// random and the seeded key paths end here, so their public keys have the same encoding.
int32_t WritePublicKey(const SecretBytes& d, char* out, uint32_t* len) {
  uint8_t q[kSm2PointSize];
  uint32_t q_length = 0;
  if (vt_ecc_make_key(d.data(), d.size(), q, &q_length) != 0) return VT_SDKCORE_FAILURE;
  return PutBase64(q, q_length, out, len);
}

// Mode 1 carries the check value before the masked message: C1 C3 C2 instead of C1 C2 C3.
constexpr int32_t kCheckValueFirst = 1;

}  // namespace

int32_t vt_make_sm2_key(char* private_out, uint32_t* private_len, char* public_out,
                        uint32_t* public_len, RandomSource random) {
  if (private_out == nullptr || private_len == nullptr || public_out == nullptr ||
      public_len == nullptr) {
    return VT_SDKCORE_FAILURE;
  }
  SecretBytes d(kSm2ScalarSize);
  if (vt_sm2_random_scalar(random, 2, d.data()) != 0) return VT_SDKCORE_FAILURE;
  // Both areas are cleared before either capacity is tested, so a refusal for lack of room leaves
  // zeros rather than the earlier contents. If only the public area is too small, the private key
  // text has already been written when the refusal is returned.
  ClearArea(private_out, private_len);
  ClearArea(public_out, public_len);
  const int32_t written = PutBase64(d.data(), d.size(), private_out, private_len);
  if (written != VT_SDKCORE_OK) return written;
  return WritePublicKey(d, public_out, public_len);
}

int32_t vt_make_sm2_private_key(const char* seed, uint32_t n, char* out, uint32_t* len) {
  SecretBytes d(kSm2ScalarSize);
  const int32_t derived = DeriveFromSeed(seed, n, out, len, &d);
  if (derived != VT_SDKCORE_OK) return derived;
  return PutBase64(d.data(), d.size(), out, len);
}

int32_t vt_make_sm2_public_key(const char* seed, uint32_t n, char* out, uint32_t* len) {
  SecretBytes d(kSm2ScalarSize);
  const int32_t derived = DeriveFromSeed(seed, n, out, len, &d);
  if (derived != VT_SDKCORE_OK) return derived;
  return WritePublicKey(d, out, len);
}

int32_t vt_sm2_encrypt(const char* in, uint32_t n, const char* public_key,
                       uint32_t public_key_len, char* out, uint32_t* len, int32_t mode,
                       RandomSource random) {
  // The sum is formed in 64 bits, because with n near the 32-bit limit it would wrap to a small
  // number and pass. This test covers the raw ciphertext length; PutBase64 later applies the
  // stricter test for the longer Base64 text, with its own return code.
  if (in == nullptr || n == 0 || public_key == nullptr || out == nullptr || len == nullptr ||
      *len < uint64_t{n} + kSm2CipherOverhead) {
    return VT_SDKCORE_FAILURE;
  }
  const std::vector<uint8_t> q = Decode(public_key, public_key_len);
  // The size is tested first so that the point check reads a complete point. A bad key is rejected
  // here, before the retry loop, where a new nonce could not help.
  if (q.size() != kSm2PointSize || vt_sm2_point_verify(q.data()) != 0) return VT_SDKCORE_FAILURE;
  std::vector<uint8_t> cipher(uint64_t{n} + kSm2CipherOverhead);
  uint32_t cipher_length = 0;
  // With a valid key the core fails only when the nonce's derived key stream is all zero
  // (likely for short messages: 1 in 256 for one byte); the remedy is another nonce.
  constexpr int kNonceAttempts = 16;
  bool sealed = false;
  // With independent nonces, a one-byte message fails all 16 attempts with probability 256^-16, or
  // 2^-128. A failing random source ends the call at once instead of using up attempts.
  for (int attempt = 0; attempt < kNonceAttempts && !sealed; ++attempt) {
    // Declared inside the loop so that each nonce is wiped before the next one is drawn.
    SecretBytes k(kSm2ScalarSize);
    if (vt_sm2_random_scalar(random, 1, k.data()) != 0) return VT_SDKCORE_FAILURE;
    sealed = vt_ecc_encrypt(reinterpret_cast<const uint8_t*>(in), n, k.data(), k.size(), q.data(),
                            static_cast<uint32_t>(q.size()), cipher.data(), &cipher_length) == 0;
  }
  if (!sealed) return VT_SDKCORE_FAILURE;
  if (mode == kCheckValueFirst) {
    // The core produces C1 C2 C3. Rotating the part after C1 by n bytes brings C3 to the front of
    // it and moves the n-byte C2 to the end.
    std::rotate(cipher.begin() + kSm2PointSize, cipher.begin() + kSm2PointSize + n, cipher.end());
  }
  ClearArea(out, len);
  return PutBase64(cipher.data(), cipher_length, out, len);
}

int32_t vt_sm2_decrypt(const char* in, uint32_t n, const char* private_key,
                       uint32_t private_key_len, char* out, uint32_t* len, int32_t mode) {
  if (in == nullptr || n == 0 || private_key == nullptr || out == nullptr || len == nullptr) {
    return VT_SDKCORE_FAILURE;
  }
  const SecretBytes d(Decode(private_key, private_key_len));
  std::vector<uint8_t> cipher = Decode(in, n);
  // Guards both the rotation, whose middle iterator would otherwise lie past the end, and the
  // unsigned subtraction that sizes the message buffer, which would wrap to a huge value.
  if (cipher.size() < kSm2CipherOverhead) return VT_SDKCORE_FAILURE;
  if (mode == kCheckValueFirst) {
    // Undoes the rotation made when encrypting: C2 starts at kSm2CipherOverhead in this layout and
    // moves back to directly after C1. The mode must match the one used for encryption, as nothing
    // in the ciphertext is consulted to detect it.
    std::rotate(cipher.begin() + kSm2PointSize, cipher.begin() + kSm2CipherOverhead, cipher.end());
  }
  // The plaintext goes to a wiped buffer first, so the caller's area and *len stay unchanged if
  // decryption fails or the result does not fit.
  SecretBytes message(cipher.size() - kSm2CipherOverhead);
  uint32_t message_length = 0;
  if (vt_ecc_decrypt(cipher.data(), static_cast<uint32_t>(cipher.size()), d.data(), d.size(),
                     message.data(), &message_length) != 0) {
    return VT_SDKCORE_FAILURE;
  }
  if (*len < message_length) return VT_SDKCORE_REFUSED;
  ClearArea(out, len);
  // The message is copied as raw bytes with no terminator of its own. Zeros follow it only where
  // the capacity exceeds the message length.
  std::memcpy(out, message.data(), message_length);
  *len = message_length;
  return VT_SDKCORE_OK;
}

// Yields the same digest text that vt_sm2_sign writes for the same message, so it can supply the
// digest argument of vt_sm2_verify.
int32_t vt_sm2_hash(const char* in, uint32_t n, char* out, uint32_t* len) {
  if ((in == nullptr && n > 0) || out == nullptr || len == nullptr) return VT_SDKCORE_FAILURE;
  ClearArea(out, len);
  uint8_t e[kSm3DigestSize];
  vt_sm3_hash(reinterpret_cast<const uint8_t*>(in), n, e, sizeof(e));
  return PutBase64(e, sizeof(e), out, len);
}

// The signed digest is SM3 of the message alone, without a digest of a user identity.
int32_t vt_sm2_sign(const char* in, uint32_t n, const char* private_key, uint32_t private_key_len,
                    char* digest_out, uint32_t* digest_len, char* signature_out,
                    uint32_t* signature_len, RandomSource random) {
  if ((in == nullptr && n > 0) || private_key == nullptr || digest_out == nullptr ||
      digest_len == nullptr || signature_out == nullptr || signature_len == nullptr) {
    return VT_SDKCORE_FAILURE;
  }
  const SecretBytes d(Decode(private_key, private_key_len));
  uint8_t e[kSm3DigestSize];
  vt_sm3_hash(reinterpret_cast<const uint8_t*>(in), n, e, sizeof(e));
  SecretBytes k(kSm2ScalarSize);
  if (vt_sm2_random_scalar(random, 1, k.data()) != 0) return VT_SDKCORE_FAILURE;
  uint8_t signature[2 * kSm2ScalarSize];
  uint32_t signature_length = 0;
  const bool signed_ok = vt_ecc_sign(e, sizeof(e), k.data(), k.size(), d.data(), d.size(),
                                     signature, &signature_length) == 0;
  // The digest is delivered before the signing result is examined, so a signing failure still
  // leaves a valid digest in its area and the signature area untouched. If the digest does not
  // fit, that refusal takes precedence and no signature is written.
  ClearArea(digest_out, digest_len);
  const int32_t digest_written = PutBase64(e, sizeof(e), digest_out, digest_len);
  if (digest_written != VT_SDKCORE_OK) return digest_written;
  if (!signed_ok) return VT_SDKCORE_FAILURE;
  return PutBase64(signature, signature_length, signature_out, signature_len);
}

// Checks the signature against the supplied digest, not a message. A caller that wants to verify a
// message must hash it itself, for instance with vt_sm2_hash. The core's result is returned
// unchanged.
int32_t vt_sm2_verify(const char* digest, uint32_t digest_len, const char* signature,
                      uint32_t signature_len, const char* public_key, uint32_t public_key_len) {
  if (digest == nullptr || signature == nullptr || public_key == nullptr) return VT_SDKCORE_FAILURE;
  const std::vector<uint8_t> e = Decode(digest, digest_len);
  const std::vector<uint8_t> sig = Decode(signature, signature_len);
  const std::vector<uint8_t> q = Decode(public_key, public_key_len);
  return vt_ecc_verify(e.data(), static_cast<uint32_t>(e.size()), sig.data(),
                       static_cast<uint32_t>(sig.size()), q.data(), static_cast<uint32_t>(q.size()));
}
