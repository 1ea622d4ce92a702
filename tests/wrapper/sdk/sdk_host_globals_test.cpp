// A host whose own globals have the names of the library's exported codec data ("S", "A",
// "base64_chars", ...), linked against the library and exporting its globals as a plug-in
// host does: the library's ciphers still compute with their own tables, and the library's
// data stays reachable under its names.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The host's globals: same names, other contents (zeros, or text that is no alphabet).
extern "C" {
char __VELTOR_LIBSDKCORE_VERSION__[] = "host";
char __VELTOR_LIBSDKCORE_SYSTEM_ARCH__[] = "host";
char __VELTOR_LIBSDKCORE_SYSTEM_NAME__[] = "host";
char base64_chars[] = "################################################################";
uint32_t P[8], A[8], B[8], N[8], G[16];
uint32_t S[256], CK[32], FK[4];

// The codec functions the host calls (exported by the library beside veltor_api.h).
int32_t vt_sdkcore_sm4_ecb_encrypt(const char* key, uint32_t key_length, const char* in, uint32_t n, char* out,
                                   uint32_t* len);
int32_t vt_sdkcore_sm4_ecb_decrypt(const char* key, uint32_t key_length, const char* in, uint32_t n, char* out,
                                   uint32_t* len);
int32_t vt_sdkcore_sm2_private_key(const char* seed, uint32_t n, char* out, uint32_t* len);
int32_t vt_sdkcore_sm2_public_key(const char* seed, uint32_t n, char* out, uint32_t* len);
}

namespace {

// The SM4 example of GB/T 32907: key and plaintext are these 16 bytes.
const unsigned char kSm4Example[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                       0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
const unsigned char kSm4ExampleCipher[16] = {0x68, 0x1e, 0xdf, 0x34, 0xd2, 0x06, 0x96, 0x5e,
                                             0x86, 0xb3, 0xe9, 0x4f, 0x53, 0x6e, 0x42, 0x46};

std::vector<unsigned char> Base64Decode(const std::string& text) {
  std::vector<unsigned char> bytes(text.size());
  const int length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int>(text.size()));
  if (length < 0) return {};
  bytes.resize(static_cast<size_t>(length) - std::count(text.begin(), text.end(), '='));
  return bytes;
}

std::string Sealed(const std::string& text) {
  std::string out(256, '\0');
  uint32_t len = static_cast<uint32_t>(out.size());
  const char* key = reinterpret_cast<const char*>(kSm4Example);
  if (vt_sdkcore_sm4_ecb_encrypt(key, 16, text.data(), static_cast<uint32_t>(text.size()), out.data(), &len) != 0) {
    return {};
  }
  out.resize(len);
  return out;
}

TEST(HostGlobals, Sm4AndBase64UseTheLibrarysTables) {
  const std::string plain(reinterpret_cast<const char*>(kSm4Example), 16);
  const std::string sealed = Sealed(plain);
  ASSERT_EQ(sealed.size(), 44u) << sealed;  // two blocks: the text and its zero padding
  const std::vector<unsigned char> cipher = Base64Decode(sealed);
  ASSERT_EQ(cipher.size(), 32u) << sealed;
  EXPECT_EQ(std::memcmp(cipher.data(), kSm4ExampleCipher, 16), 0) << sealed;

  std::string opened(64, '\0');
  uint32_t len = static_cast<uint32_t>(opened.size());
  ASSERT_EQ(vt_sdkcore_sm4_ecb_decrypt(reinterpret_cast<const char*>(kSm4Example), 16, sealed.data(),
                                       static_cast<uint32_t>(sealed.size()), opened.data(), &len),
            0);
  opened.resize(len);
  EXPECT_EQ(opened, plain);
}

// The public key of a seed is its private key times the recommended curve's base point.
TEST(HostGlobals, Sm2UsesTheRecommendedCurve) {
  const std::string seed = "vtapp1 host globals";
  std::string private_text(64, '\0'), public_text(128, '\0');
  uint32_t private_len = static_cast<uint32_t>(private_text.size());
  uint32_t public_len = static_cast<uint32_t>(public_text.size());
  ASSERT_EQ(vt_sdkcore_sm2_private_key(seed.data(), static_cast<uint32_t>(seed.size()), private_text.data(),
                                       &private_len),
            0);
  ASSERT_EQ(vt_sdkcore_sm2_public_key(seed.data(), static_cast<uint32_t>(seed.size()), public_text.data(),
                                      &public_len),
            0);
  const std::vector<unsigned char> d = Base64Decode(private_text.substr(0, private_len));
  const std::vector<unsigned char> point = Base64Decode(public_text.substr(0, public_len));
  ASSERT_EQ(d.size(), 32u);
  ASSERT_EQ(point.size(), 64u);

  std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)> group(EC_GROUP_new_by_curve_name(NID_sm2), EC_GROUP_free);
  ASSERT_TRUE(group);
  std::unique_ptr<BIGNUM, decltype(&BN_free)> scalar(BN_bin2bn(d.data(), 32, nullptr), BN_free);
  std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)> expected(EC_POINT_new(group.get()), EC_POINT_free);
  ASSERT_EQ(EC_POINT_mul(group.get(), expected.get(), scalar.get(), nullptr, nullptr, nullptr), 1);
  unsigned char encoded[65];
  ASSERT_EQ(EC_POINT_point2oct(group.get(), expected.get(), POINT_CONVERSION_UNCOMPRESSED, encoded, sizeof encoded,
                               nullptr),
            65u);
  EXPECT_EQ(std::memcmp(encoded + 1, point.data(), 64), 0);
}

// A host that looks the library's data up by name gets the library's, not its own.
TEST(HostGlobals, TheLibrarysDataIsFoundInTheLibrary) {
  Dl_info info{};
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(&vt_sdkcore_sm4_ecb_encrypt), &info), 0);
  void* library = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << ::dlerror();
  const auto* version = static_cast<const char*>(::dlsym(library, "__VELTOR_LIBSDKCORE_VERSION__"));
  const auto* alphabet = static_cast<const char*>(::dlsym(library, "base64_chars"));
  const auto* sbox = static_cast<const uint32_t*>(::dlsym(library, "S"));
  const auto* fk = static_cast<const uint32_t*>(::dlsym(library, "FK"));
  ASSERT_TRUE(version && alphabet && sbox && fk);
  EXPECT_STREQ(version, "3.36.0");
  EXPECT_EQ(std::string(alphabet, 64), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
  EXPECT_EQ(sbox[0], 0xd6u);
  EXPECT_EQ(sbox[255], 0x48u);
  EXPECT_EQ(fk[0], 0xa3b1bac6u);
  ::dlclose(library);
}

}  // namespace
