/*
 * Seals text as Base64 over SM4 or AES blocks, opens it again, and writes hexadecimal digests and
 * a version text. The codecs differ mainly in their key: it is either passed in or built from a
 * stored setting by WithBuiltKey, which hands it to a codec of the first kind. Both routes test
 * their arguments and end in Seal or Open. For the codecs *len goes in as the capacity of out and
 * comes back as the text length; a failing return leaves both out and *len untouched. Nothing is
 * kept between calls.
 */
#include "sdkcore.h"

#include <veltor/veltor_settings.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "aes.h"
#include "base64.h"
#include "common.h"
#include "sha256.h"
#include "sm3.h"
#include "sm4.h"
#include "veltor_sdkcore_common.h"

#ifndef VT_SDKCORE_SYSTEM_ARCH
#error "VT_SDKCORE_SYSTEM_ARCH must name the processor architecture of the build"
#endif
#ifndef VT_SDKCORE_SYSTEM_NAME
#error "VT_SDKCORE_SYSTEM_NAME must name the operating system of the build"
#endif
// A macro because vt_info joins it with neighbouring string literals, which a constant array would
// not allow.
#define VT_SDKCORE_VERSION "3.36.0"

// The direct extern "C" gives these constants external linkage, which a const at namespace scope
// otherwise lacks; business_info.cpp reads the other two.
extern "C" VT_SDKCORE_API const char __VELTOR_LIBSDKCORE_VERSION__[] = VT_SDKCORE_VERSION;
extern "C" VT_SDKCORE_API const char __VELTOR_LIBSDKCORE_SYSTEM_ARCH__[] = VT_SDKCORE_SYSTEM_ARCH;
extern "C" VT_SDKCORE_API const char __VELTOR_LIBSDKCORE_SYSTEM_NAME__[] = VT_SDKCORE_SYSTEM_NAME;

namespace {

namespace settings = com::quandrel::veltor::settings;

constexpr uint32_t kKeySize = 16;
constexpr uint32_t kBlockSize = 16;
// Length of both markers without their terminating zero; Open compares and skips exactly this many
// bytes.
constexpr size_t kMarkerSize = 8;
constexpr char kSmMarker[] = "__&SM&__";
constexpr char kAesMarker[] = "__&AE&__";
// How much of an unmarked opened text the vector codecs test for UTF-8.
constexpr size_t kTextProbe = 100;
// Two characters for each of the 32 digest bytes, terminating zero not counted.
constexpr uint32_t kHexDigestSize = 64;

enum class Cipher { kSm4, kAes };

// Round keys of one call, for whichever cipher it uses.
struct BlockKey {
  // PrepareKey fills only the schedule that this names, so the other one must not be read.
  Cipher cipher;
  Sm4RoundKeys sm4;
  AesRoundKeys aes;
};

void PrepareKey(Cipher cipher, const uint8_t key[kKeySize], BlockKey* prepared) {
  prepared->cipher = cipher;
  if (cipher == Cipher::kSm4) {
    vt_sm4_prepare_key(key, &prepared->sm4);
  } else {
    vt_aes_key_expansion(key, &prepared->aes);
  }
}

void EncryptBlocks(const BlockKey& key, uint8_t* data, size_t blocks) {
  if (key.cipher == Cipher::kSm4) {
    // SM4 has one routine for both directions; the choice of encrypt or decrypt round keys sets
    // the direction. AES has a function for each.
    vt_sm4_crypt_blocks(key.sm4.encrypt, data, data, blocks);
  } else {
    vt_aes_encrypt_blocks(key.aes, data, data, blocks);
  }
}

void DecryptBlocks(const BlockKey& key, uint8_t* data, size_t blocks) {
  if (key.cipher == Cipher::kSm4) {
    vt_sm4_crypt_blocks(key.sm4.decrypt, data, data, blocks);
  } else {
    vt_aes_decrypt_blocks(key.aes, data, data, blocks);
  }
}

// Applies the same 16 bytes to every block, with no link from one block to the next. The operation
// undoes itself, so Seal and Open share it.
void XorWithIv(uint8_t* data, size_t blocks, const uint8_t iv[kBlockSize]) {
  for (size_t i = 0; i < blocks * kBlockSize; ++i) data[i] ^= iv[i % kBlockSize];
}

// Zero-pad to the next multiple of 16 above n, encipher every block on its own (combined with
// the vector first when there is one), write Base64.
int32_t Seal(Cipher cipher, const uint8_t* key, const uint8_t* iv, const char* in, uint32_t n,
             char* out, uint32_t* len) {
  // Widened to 64 bits first, so that an n near the 32-bit limit cannot wrap. A length of 5 gives
  // 16 and 16 gives 32: at least one zero byte follows the text, and Open finds its end by that.
  const uint64_t padded = (uint64_t{n} + kBlockSize) / kBlockSize * kBlockSize;
  const uint64_t text_length = vt_base64_encoded_length(padded);
  // An exact fit is accepted, and then no terminating zero follows the Base64 text.
  if (*len < text_length) return VT_SDKCORE_FAILURE;
  std::unique_ptr<uint8_t[]> work(new uint8_t[padded]);
  // Working on a copy leaves the caller's input unchanged and lets out overlap in.
  std::memcpy(work.get(), in, n);
  std::memset(work.get() + n, 0, padded - n);
  const size_t blocks = padded / kBlockSize;
  // Combined before the cipher here and after it in Open; the two orders must stay mirrored.
  if (iv != nullptr) XorWithIv(work.get(), blocks, iv);
  BlockKey prepared;
  PrepareKey(cipher, key, &prepared);
  EncryptBlocks(prepared, work.get(), blocks);
  vt_base64_encode_to(work.get(), padded, out);
  // Clears the rest of the caller's capacity, so it has to run before *len is replaced by the
  // length.
  std::memset(out + text_length, 0, *len - text_length);
  *len = static_cast<uint32_t>(text_length);
  return VT_SDKCORE_OK;
}

// Inverse of Seal: strips the own marker, refuses the other one, deciphers the whole blocks
// and yields the text up to its first zero byte. With check_text, an unmarked input whose
// first opened bytes are not UTF-8 yields an empty text.
int32_t Open(Cipher cipher, const uint8_t* key, const uint8_t* iv, bool check_text,
             const char* in, uint32_t n, char* out, uint32_t* len) {
  // Compared with the whole input, marker included. Base64 shrinks when decoded, so a capacity
  // that passes here holds any opened text.
  if (*len < n) return VT_SDKCORE_FAILURE;
  const char* own = cipher == Cipher::kSm4 ? kSmMarker : kAesMarker;
  const char* other = cipher == Cipher::kSm4 ? kAesMarker : kSmMarker;
  bool marked = false;
  // A result of its own, so that the caller can tell a text marked for the other cipher from a
  // lack of room.
  if (n >= kMarkerSize && std::memcmp(in, other, kMarkerSize) == 0) return VT_SDKCORE_REFUSED;
  if (n >= kMarkerSize && std::memcmp(in, own, kMarkerSize) == 0) {
    in += kMarkerSize;
    n -= static_cast<uint32_t>(kMarkerSize);
    marked = true;
  }
  // The additional block makes room for the zero block written after the last whole one.
  std::unique_ptr<uint8_t[]> plain(new uint8_t[vt_base64_decoded_capacity(n) + kBlockSize]);
  const size_t decoded = vt_base64_decode_to(in, n, plain.get());
  const size_t blocks = decoded / kBlockSize;
  // With 37 decoded bytes there are 2 whole blocks and an area of 48: bytes 32 to 47 become zero,
  // which drops the 5 left over.
  const size_t area = (blocks + 1) * kBlockSize;
  std::memset(plain.get() + blocks * kBlockSize, 0, kBlockSize);
  BlockKey prepared;
  PrepareKey(cipher, key, &prepared);
  DecryptBlocks(prepared, plain.get(), blocks);
  // The zero block is left out of this step; combining it with the vector would remove the zero
  // that ends the search below.
  if (iv != nullptr) XorWithIv(plain.get(), blocks, iv);
  // Stays 0 when the text test fails. The call then still returns VT_SDKCORE_OK with out cleared,
  // so only *len tells the caller.
  size_t length = 0;
  // At most 100 bytes are probed, but a sequence that begins inside them may be followed to the
  // end of the area: with an area of 112, one starting at byte 99 is tested whole.
  if (!check_text || marked || vt_core_is_utf8(plain.get(), std::min(area, kTextProbe), area)) {
    // Seal stores no length, so a text that itself holds a zero byte comes back cut at that byte.
    const void* end = std::memchr(plain.get(), 0, area);  // the area ends in a zero block
    length = static_cast<size_t>(static_cast<const uint8_t*>(end) - plain.get());
    std::memcpy(out, plain.get(), length);
  }
  std::memset(out + length, 0, *len - length);
  *len = static_cast<uint32_t>(length);
  return VT_SDKCORE_OK;
}

// The key must be exactly 16 bytes and the input not empty. A null len is caught here, before the
// callers read through it.
bool BadCodecArguments(const uint8_t* key, uint32_t key_len, const char* in, uint32_t n,
                       const char* out, const uint32_t* len) {
  return key == nullptr || key_len != kKeySize || in == nullptr || n == 0 || out == nullptr ||
         len == nullptr;
}

bool BadEcbArguments(const uint8_t* key, uint32_t key_len, const char* in, uint32_t n,
                     const char* out, const uint32_t* len) {
  // The order matters: *len is read only once the first test has ruled out a null len.
  return BadCodecArguments(key, key_len, in, n, out, len) || *len == 0;
}

bool BadVector(const uint8_t* iv, uint32_t iv_len) {
  return iv == nullptr || iv_len != kBlockSize;
}

int32_t SealEcb(Cipher cipher, const char* in, uint32_t n, const uint8_t* key, uint32_t key_len,
                char* out, uint32_t* len) {
  if (BadEcbArguments(key, key_len, in, n, out, len)) return VT_SDKCORE_BAD_ARGUMENT;
  return Seal(cipher, key, nullptr, in, n, out, len);
}

int32_t OpenEcb(Cipher cipher, const char* in, uint32_t n, const uint8_t* key, uint32_t key_len,
                char* out, uint32_t* len) {
  if (BadEcbArguments(key, key_len, in, n, out, len)) return VT_SDKCORE_BAD_ARGUMENT;
  // The text test is off for this family, so whatever the key yields is returned up to its first
  // zero byte, marked or not.
  return Open(cipher, key, nullptr, false, in, n, out, len);
}

int32_t SealWithVector(Cipher cipher, const uint8_t* key, uint32_t key_len, const uint8_t* iv,
                       uint32_t iv_len, const char* in, uint32_t n, char* out, uint32_t* len) {
  if (BadEcbArguments(key, key_len, in, n, out, len) || BadVector(iv, iv_len)) {
    return VT_SDKCORE_BAD_ARGUMENT;
  }
  return Seal(cipher, key, iv, in, n, out, len);
}

// Unlike the other codecs, a capacity of 0 is not a bad argument here: it fails the
// capacity test instead.
int32_t OpenWithVector(Cipher cipher, const uint8_t* key, uint32_t key_len, const uint8_t* iv,
                       uint32_t iv_len, const char* in, uint32_t n, char* out, uint32_t* len) {
  if (BadCodecArguments(key, key_len, in, n, out, len) || BadVector(iv, iv_len)) {
    return VT_SDKCORE_BAD_ARGUMENT;
  }
  return Open(cipher, key, iv, true, in, n, out, len);
}

using KeyBuilder = int (*)(uint8_t key[17]);
using KeyCodec = int32_t (*)(const char* in, uint32_t n, const uint8_t* key, uint32_t key_len,
                             char* out, uint32_t* len);

// Built-in keys are built afresh in every call, in an area of the call.
int32_t WithBuiltKey(KeyBuilder build, KeyCodec codec, const char* in, uint32_t n, char* out,
                     uint32_t* len) {
  // One byte more than the cipher uses, because the builders also write a terminating zero; the
  // codec is told 16.
  uint8_t key[kKeySize + 1];
  build(key);
  return codec(in, n, key, kKeySize, out, len);
}

int32_t WriteHexDigest(const uint8_t digest[32], char* out, uint32_t* len) {
  vt_bin_to_hex(digest, 32, out);
  // Relies on BadDigestArguments having ensured a capacity of at least 65: the subtraction cannot
  // wrap, and a terminating zero always follows the digits.
  std::memset(out + kHexDigestSize, 0, *len - kHexDigestSize);
  *len = kHexDigestSize;
  return VT_SDKCORE_OK;
}

// A null in is accepted with n of 0, which asks for the digest of the empty message.
bool BadDigestArguments(const char* in, uint32_t n, const char* out, const uint32_t* len) {
  return (in == nullptr && n > 0) || out == nullptr || len == nullptr ||
         *len < kHexDigestSize + 1;
}

}  // namespace

// Reorders the stored bytes: the whole is reversed, then the two 4-byte groups within each half
// change places. So key[0] is stored[11], key[4] is stored[15], key[8] is stored[3] and key[12] is
// stored[7]. Applying it twice restores the stored order. Texts sealed under a built key open only
// while this order and the setting stay the same.
int vt_core_build_key(const char stored[16], uint8_t key[17]) {
  std::memset(key, 0, kKeySize + 1);
  std::memcpy(key, stored, kKeySize);
  std::reverse(key, key + kKeySize);
  std::swap_ranges(key, key + 4, key + 4);
  std::swap_ranges(key + 8, key + 12, key + 12);
  return 0;
}

int vt_core_make_content_key(uint8_t key[17]) {
  // The array counts its terminating zero, hence 17; a setting of another length stops the build
  // instead of being cut or read past its end.
  static_assert(sizeof(settings::kContentKey) == kKeySize + 1, "content key must be 16 bytes");
  return vt_core_build_key(settings::kContentKey, key);
}

int vt_core_make_key(uint8_t key[17]) {
  static_assert(sizeof(settings::kGeneralKey) == kKeySize + 1, "general key must be 16 bytes");
  return vt_core_build_key(settings::kGeneralKey, key);
}

int vt_core_make_config_key(uint8_t key[17]) {
  static_assert(sizeof(settings::kConfigKey) == kKeySize + 1, "config key must be 16 bytes");
  return vt_core_build_key(settings::kConfigKey, key);
}

// This signature, with the key after the input, is the one KeyCodec expects; vt_ecb_encrypt_aes
// does the same work with the key first.
int32_t vt_encode_key(const char* in, uint32_t n, const uint8_t* key, uint32_t key_len, char* out,
                      uint32_t* len) {
  return SealEcb(Cipher::kAes, in, n, key, key_len, out, len);
}

int32_t vt_decode_key(const char* in, uint32_t n, const uint8_t* key, uint32_t key_len, char* out,
                      uint32_t* len) {
  return OpenEcb(Cipher::kAes, in, n, key, key_len, out, len);
}

int32_t vt_encode_sm4_key(const char* in, uint32_t n, const uint8_t* key, uint32_t key_len,
                          char* out, uint32_t* len) {
  return SealEcb(Cipher::kSm4, in, n, key, key_len, out, len);
}

int32_t vt_decode_sm4_key(const char* in, uint32_t n, const uint8_t* key, uint32_t key_len,
                          char* out, uint32_t* len) {
  return OpenEcb(Cipher::kSm4, in, n, key, key_len, out, len);
}

// The SM4 and AES content codecs share one key. Seal writes no marker, so the caller has to
// remember which of the two made a text.
int32_t vt_encode_content_sm(const char* in, uint32_t n, char* out, uint32_t* len) {
  return WithBuiltKey(vt_core_make_content_key, vt_encode_sm4_key, in, n, out, len);
}

int32_t vt_decode_content_sm(const char* in, uint32_t n, char* out, uint32_t* len) {
  return WithBuiltKey(vt_core_make_content_key, vt_decode_sm4_key, in, n, out, len);
}

int32_t vt_encode_content_aes(const char* in, uint32_t n, char* out, uint32_t* len) {
  return WithBuiltKey(vt_core_make_content_key, vt_encode_key, in, n, out, len);
}

int32_t vt_decode_content_aes(const char* in, uint32_t n, char* out, uint32_t* len) {
  return WithBuiltKey(vt_core_make_content_key, vt_decode_key, in, n, out, len);
}

// The general key serves this AES pair and the SM4 pair below; texts of the content codecs use a
// separately stored key.
int32_t vt_encode(const char* in, uint32_t n, char* out, uint32_t* len) {
  return WithBuiltKey(vt_core_make_key, vt_encode_key, in, n, out, len);
}

int32_t vt_decode(const char* in, uint32_t n, char* out, uint32_t* len) {
  return WithBuiltKey(vt_core_make_key, vt_decode_key, in, n, out, len);
}

int32_t vt_encode_sm4(const char* in, uint32_t n, char* out, uint32_t* len) {
  return WithBuiltKey(vt_core_make_key, vt_encode_sm4_key, in, n, out, len);
}

int32_t vt_decode_sm4(const char* in, uint32_t n, char* out, uint32_t* len) {
  return WithBuiltKey(vt_core_make_key, vt_decode_sm4_key, in, n, out, len);
}

// Configuration texts have their own key and, unlike the other two built keys, an AES pair only.
int32_t vt_encode_config(const char* in, uint32_t n, char* out, uint32_t* len) {
  return WithBuiltKey(vt_core_make_config_key, vt_encode_key, in, n, out, len);
}

int32_t vt_decode_config(const char* in, uint32_t n, char* out, uint32_t* len) {
  return WithBuiltKey(vt_core_make_config_key, vt_decode_key, in, n, out, len);
}

int32_t vt_ecb_encrypt_aes(const uint8_t* key, uint32_t key_len, const char* in, uint32_t n,
                           char* out, uint32_t* len) {
  return SealEcb(Cipher::kAes, in, n, key, key_len, out, len);
}

int32_t vt_ecb_decrypt_aes(const uint8_t* key, uint32_t key_len, const char* in, uint32_t n,
                           char* out, uint32_t* len) {
  return OpenEcb(Cipher::kAes, in, n, key, key_len, out, len);
}

int32_t vt_ecb_encrypt_sm4(const uint8_t* key, uint32_t key_len, const char* in, uint32_t n,
                           char* out, uint32_t* len) {
  return SealEcb(Cipher::kSm4, in, n, key, key_len, out, len);
}

int32_t vt_ecb_decrypt_sm4(const uint8_t* key, uint32_t key_len, const char* in, uint32_t n,
                           char* out, uint32_t* len) {
  return OpenEcb(Cipher::kSm4, in, n, key, key_len, out, len);
}

// Goes through Seal, not through the chaining templates of common.h: the vector meets every block
// alike. It must be 16 bytes long, and opening needs the same one.
int32_t vt_cbc_encrypt_sm4(const uint8_t* key, uint32_t key_len, const uint8_t* iv,
                           uint32_t iv_len, const char* in, uint32_t n, char* out, uint32_t* len) {
  return SealWithVector(Cipher::kSm4, key, key_len, iv, iv_len, in, n, out, len);
}

int32_t vt_cbc_decrypt_sm4(const uint8_t* key, uint32_t key_len, const uint8_t* iv,
                           uint32_t iv_len, const char* in, uint32_t n, char* out, uint32_t* len) {
  // An unmarked text that does not open to UTF-8 gives success with length 0; one that carries the
  // SM4 marker skips that test.
  return OpenWithVector(Cipher::kSm4, key, key_len, iv, iv_len, in, n, out, len);
}

int32_t vt_cbc_encrypt_aes(const uint8_t* key, uint32_t key_len, const uint8_t* iv,
                           uint32_t iv_len, const char* in, uint32_t n, char* out, uint32_t* len) {
  return SealWithVector(Cipher::kAes, key, key_len, iv, iv_len, in, n, out, len);
}

int32_t vt_cbc_decrypt_aes(const uint8_t* key, uint32_t key_len, const uint8_t* iv,
                           uint32_t iv_len, const char* in, uint32_t n, char* out, uint32_t* len) {
  return OpenWithVector(Cipher::kAes, key, key_len, iv, iv_len, in, n, out, len);
}

// Hashes all n bytes, zero bytes included, unlike the SHA-256 function below. Bad arguments give
// VT_SDKCORE_FAILURE here, not the codecs' VT_SDKCORE_BAD_ARGUMENT.
int32_t vt_message_digest_sm3(const char* in, uint32_t n, char* out, uint32_t* len) {
  if (BadDigestArguments(in, n, out, len)) return VT_SDKCORE_FAILURE;
  uint8_t digest[kSm3DigestSize];
  vt_sm3_hash(reinterpret_cast<const uint8_t*>(in), n, digest, sizeof(digest));
  return WriteHexDigest(digest, out, len);
}

// Reads text: at most n bytes, and only up to the first zero byte among them.
int32_t vt_message_digest_sha256(const char* in, uint32_t n, char* out, uint32_t* len) {
  if (BadDigestArguments(in, n, out, len)) return VT_SDKCORE_FAILURE;
  // strnlen must not get a null pointer, even with n of 0. The five bytes "ab", zero, "cd" are
  // hashed as the two bytes "ab".
  const size_t length = in == nullptr ? 0 : strnlen(in, n);
  uint8_t digest[kSha256DigestSize];
  vt_sha256_easy_hash(reinterpret_cast<const uint8_t*>(in), length, digest);
  return WriteHexDigest(digest, out, len);
}

int32_t vt_info(char* out, uint32_t* len) {
  if (len == nullptr) return VT_SDKCORE_FAILURE;
  // Joined from literals at compile time, so both system macros must be string literals.
  static constexpr char kText[] = "{\"version\": \"" VT_SDKCORE_VERSION "\",\"arch\": \"" VT_SDKCORE_SYSTEM_ARCH
                                  "\",\"system\":\"" VT_SDKCORE_SYSTEM_NAME "\",\"desc\":\"info\"}";
  constexpr uint32_t kLength = sizeof(kText) - 1;
  if (out != nullptr && *len > 0) {
    // One byte is held back for the terminating zero: a capacity of 10 shows 9 characters. The
    // length reported below is still the full one, so a caller can detect the cut and call again.
    const uint32_t shown = std::min(kLength, *len - 1);
    std::memcpy(out, kText, shown);
    std::memset(out + shown, 0, *len - shown);
  }
  *len = kLength;
  return VT_SDKCORE_OK;
}
