// The exported functions: each passes its arguments on to the operation of the same name and
// keeps anything thrown inside (only a failed allocation can) from crossing the C interface.
#include "veltor_sdkcore_common.h"

#include "sdkcore.h"
#include "shield.h"

extern "C" {

int32_t vt_sdkcore_info(char* out, uint32_t* len) {
  return vt_shield([&] { return vt_info(out, len); });
}

int32_t vt_sdkcore_message_digest(const char* in, uint32_t n, char* out, uint32_t* len) {
  return vt_shield([&] { return vt_message_digest_sm3(in, n, out, len); });
}

int32_t vt_sdkcore_message_digest_sha256(const char* in, uint32_t n, char* out, uint32_t* len) {
  return vt_shield([&] { return vt_message_digest_sha256(in, n, out, len); });
}

int32_t vt_sdkcore_encode_sm_content(const char* in, uint32_t n, char* out, uint32_t* len) {
  return vt_shield([&] { return vt_encode_content_sm(in, n, out, len); });
}

int32_t vt_sdkcore_decode_sm_content(const char* in, uint32_t n, char* out, uint32_t* len) {
  return vt_shield([&] { return vt_decode_content_sm(in, n, out, len); });
}

int32_t vt_sdkcore_encode_aes_content(const char* in, uint32_t n, char* out, uint32_t* len) {
  return vt_shield([&] { return vt_encode_content_aes(in, n, out, len); });
}

int32_t vt_sdkcore_decode_aes_content(const char* in, uint32_t n, char* out, uint32_t* len) {
  return vt_shield([&] { return vt_decode_content_aes(in, n, out, len); });
}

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

int32_t vt_sdkcore_sm4_cbc_encrypt(const unsigned char* key, uint32_t key_len,
                                   const unsigned char* iv, uint32_t iv_len, const char* in,
                                   uint32_t n, char* out, uint32_t* len) {
  return vt_shield([&] { return vt_cbc_encrypt_sm4(key, key_len, iv, iv_len, in, n, out, len); });
}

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

}  // extern "C"
