// The exported functions: each passes its arguments on to the operation of the same name and
// keeps anything thrown inside (only a failed allocation can) from crossing the C interface.
#include "veltor_sdkcore_common.h"

#include "sdkcore.h"
#include "shield.h"

extern "C" {

// Cuts its text instead of failing: with a capacity of 10 and a text of 80 bytes, the area gets 9
// characters and a zero, and *len becomes 80. A caller can therefore compare *len with its
// capacity to notice the cut and call again with a larger area.
int32_t vt_sdkcore_info(char* out, uint32_t* len) {
  // The lambda refers to this function's own parameters, so it must finish before the function
  // returns and must not be kept or handed to another thread. The operation's result code comes
  // back through vt_shield as the return value. The functions below follow the same pattern.
  return vt_shield([&] { return vt_info(out, len); });
}

// The plain name means SM3. The 65 bytes required are 64 hexadecimal characters and the closing
// zero.
int32_t vt_sdkcore_message_digest(const char* in, uint32_t n, char* out, uint32_t* len) {
  return vt_shield([&] { return vt_message_digest_sm3(in, n, out, len); });
}

// Unlike the SM3 digest, this reads text: for the 5 bytes "ab", zero, "cd", only "ab" is hashed.
int32_t vt_sdkcore_message_digest_sha256(const char* in, uint32_t n, char* out, uint32_t* len) {
  return vt_shield([&] { return vt_message_digest_sha256(in, n, out, len); });
}

// The padding goes to a multiple of 16 strictly above n, so a full block still grows: 15 bytes
// become 16 and give 24 characters, while 16 bytes become 32 and give 44.
int32_t vt_sdkcore_encode_sm_content(const char* in, uint32_t n, char* out, uint32_t* len) {
  return vt_shield([&] { return vt_encode_content_sm(in, n, out, len); });
}

// Because *len is overwritten with the result length, it has to be set to the area's capacity
// again before each call that reuses the area.
int32_t vt_sdkcore_decode_sm_content(const char* in, uint32_t n, char* out, uint32_t* len) {
  return vt_shield([&] { return vt_decode_content_sm(in, n, out, len); });
}

int32_t vt_sdkcore_encode_aes_content(const char* in, uint32_t n, char* out, uint32_t* len) {
  return vt_shield([&] { return vt_encode_content_aes(in, n, out, len); });
}

int32_t vt_sdkcore_decode_aes_content(const char* in, uint32_t n, char* out, uint32_t* len) {
  return vt_shield([&] { return vt_decode_content_aes(in, n, out, len); });
}

// The name leaves out the cipher: this pair uses AES-128, and the SM4 pair carries sm4key in its
// name.
int32_t vt_sdkcore_encode_key(const char* in, uint32_t n, const unsigned char* key,
                              uint32_t key_len, char* out, uint32_t* len) {
  return vt_shield([&] { return vt_encode_key(in, n, key, key_len, out, len); });
}

int32_t vt_sdkcore_decode_key(const char* in, uint32_t n, const unsigned char* key,
                              uint32_t key_len, char* out, uint32_t* len) {
  return vt_shield([&] { return vt_decode_key(in, n, key, key_len, out, len); });
}

int32_t vt_sdkcore_encode_sm4key(const char* in, uint32_t n, const unsigned char* key,
                                 uint32_t key_len, char* out, uint32_t* len) {
  return vt_shield([&] { return vt_encode_sm4_key(in, n, key, key_len, out, len); });
}

int32_t vt_sdkcore_decode_sm4key(const char* in, uint32_t n, const unsigned char* key,
                                 uint32_t key_len, char* out, uint32_t* len) {
  return vt_shield([&] { return vt_decode_sm4_key(in, n, key, key_len, out, len); });
}

// The key comes before the input here, but after it in the encode_key and encode_sm4key families.
// The order passed on must match the operation called.
int32_t vt_sdkcore_sm4_ecb_encrypt(const unsigned char* key, uint32_t key_len, const char* in,
                                   uint32_t n, char* out, uint32_t* len) {
  return vt_shield([&] { return vt_ecb_encrypt_sm4(key, key_len, in, n, out, len); });
}

int32_t vt_sdkcore_sm4_ecb_decrypt(const unsigned char* key, uint32_t key_len, const char* in,
                                   uint32_t n, char* out, uint32_t* len) {
  return vt_shield([&] { return vt_ecb_decrypt_sm4(key, key_len, in, n, out, len); });
}

int32_t vt_sdkcore_aes_ecb_encrypt(const unsigned char* key, uint32_t key_len, const char* in,
                                   uint32_t n, char* out, uint32_t* len) {
  return vt_shield([&] { return vt_ecb_encrypt_aes(key, key_len, in, n, out, len); });
}

int32_t vt_sdkcore_aes_ecb_decrypt(const unsigned char* key, uint32_t key_len, const char* in,
                                   uint32_t n, char* out, uint32_t* len) {
  return vt_shield([&] { return vt_ecb_decrypt_aes(key, key_len, in, n, out, len); });
}

// The vector is applied to each block afresh, so this format differs from the chained
// vt_sm4_enc_cbc. Using that one instead would change every block after the first, and text sealed
// earlier would no longer open.
int32_t vt_sdkcore_sm4_cbc_encrypt(const unsigned char* key, uint32_t key_len,
                                   const unsigned char* iv, uint32_t iv_len, const char* in,
                                   uint32_t n, char* out, uint32_t* len) {
  return vt_shield([&] { return vt_cbc_encrypt_sm4(key, key_len, iv, iv_len, in, n, out, len); });
}

// A result of 0 with *len at 0 can also mean that unmarked input did not open to UTF-8, so 0 alone
// does not prove that the key and vector matched.
int32_t vt_sdkcore_sm4_cbc_decrypt(const unsigned char* key, uint32_t key_len,
                                   const unsigned char* iv, uint32_t iv_len, const char* in,
                                   uint32_t n, char* out, uint32_t* len) {
  return vt_shield([&] { return vt_cbc_decrypt_sm4(key, key_len, iv, iv_len, in, n, out, len); });
}

int32_t vt_sdkcore_aes_cbc_encrypt(const unsigned char* key, uint32_t key_len,
                                   const unsigned char* iv, uint32_t iv_len, const char* in,
                                   uint32_t n, char* out, uint32_t* len) {
  return vt_shield([&] { return vt_cbc_encrypt_aes(key, key_len, iv, iv_len, in, n, out, len); });
}

int32_t vt_sdkcore_aes_cbc_decrypt(const unsigned char* key, uint32_t key_len,
                                   const unsigned char* iv, uint32_t iv_len, const char* in,
                                   uint32_t n, char* out, uint32_t* len) {
  return vt_shield([&] { return vt_cbc_decrypt_aes(key, key_len, iv, iv_len, in, n, out, len); });
}

// Each area has its own capacity and length. The 32-byte private key takes 44 Base64 characters
// and the 64-byte public key 88, so 45 and 89 bytes leave room for the closing zero.
int32_t vt_sdkcore_sm2_make_key(char* private_out, uint32_t* private_len, char* public_out,
                                uint32_t* public_len) {
  return vt_shield([&] { return vt_make_sm2_key(private_out, private_len, public_out, public_len); });
}

int32_t vt_sdkcore_sm2_private_key(const char* seed, uint32_t n, char* out, uint32_t* len) {
  return vt_shield([&] { return vt_make_sm2_private_key(seed, n, out, len); });
}

int32_t vt_sdkcore_sm2_public_key(const char* seed, uint32_t n, char* out, uint32_t* len) {
  return vt_shield([&] { return vt_make_sm2_public_key(seed, n, out, len); });
}

// The ciphertext adds 96 bytes to the message, 64 for the point C1 and 32 for the digest C3. A
// 5-byte message makes 101 bytes, hence 4 * 34 = 136 characters.
int32_t vt_sdkcore_sm2_encrypt(const char* in, uint32_t n, const char* public_key,
                               uint32_t public_key_len, char* out, uint32_t* len, int32_t mode) {
  return vt_shield([&] { return vt_sm2_encrypt(in, n, public_key, public_key_len, out, len, mode); });
}

// The mode must select the same order as at encryption. Only 1 is special, so 0 and 2 are
// interchangeable, but neither opens a C1 C3 C2 ciphertext.
int32_t vt_sdkcore_sm2_decrypt(const char* in, uint32_t n, const char* private_key,
                               uint32_t private_key_len, char* out, uint32_t* len, int32_t mode) {
  return vt_shield([&] { return vt_sm2_decrypt(in, n, private_key, private_key_len, out, len, mode); });
}

// Gives Base64 of 44 characters, not the 64 hexadecimal ones of vt_sdkcore_message_digest, so the
// two texts cannot replace each other.
int32_t vt_sdkcore_sm2_hash(const char* in, uint32_t n, char* out, uint32_t* len) {
  return vt_shield([&] { return vt_sm2_hash(in, n, out, len); });
}

// Hands back the digest with the signature because verification takes the digest, not the message.
int32_t vt_sdkcore_sm2_sign(const char* in, uint32_t n, const char* private_key,
                            uint32_t private_key_len, char* digest_out, uint32_t* digest_len,
                            char* signature_out, uint32_t* signature_len) {
  return vt_shield([&] {
    return vt_sm2_sign(in, n, private_key, private_key_len, digest_out, digest_len, signature_out,
                       signature_len);
  });
}

int32_t vt_sdkcore_sm2_verify(const char* digest, uint32_t digest_len, const char* signature,
                              uint32_t signature_len, const char* public_key,
                              uint32_t public_key_len) {
  // The three pointer and length pairs share the same types, so the compiler will not notice if
  // two are swapped. Keep the order digest, signature, public key.
  return vt_shield([&] {
    return vt_sm2_verify(digest, digest_len, signature, signature_len, public_key, public_key_len);
  });
}

}  // extern "C"
