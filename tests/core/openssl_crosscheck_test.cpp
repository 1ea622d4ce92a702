// Agreement with OpenSSL's libcrypto on random inputs: the ECB codecs under a caller's key,
// the chained CBC block functions, the digests (whole and piecewise), and SM2 signatures and
// ciphertexts in both directions.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base64.h"
#include "codec_test_util.h"
#include "sha256.h"
#include "sm3.h"
#include "veltor_sdkcore_common.h"

namespace {

using codec_test::Area;
using codec_test::FromHex;
using codec_test::ToHex;

// Feeds the same random inputs to the library and to libcrypto and compares the results byte for
// byte, or, for SM2, lets one side verify or open what the other produced. The helpers bring
// OpenSSL's results into the library's form: zero padding and Base64 for sealed text, and DER
// turned into fixed-width fields and back for SM2. The cipher tests are driven by tables of
// function pointers, so another cipher means another row. Lengths, keys and messages come from
// this one generator with a fixed seed, so they depend on the draws made before: a filtered or
// shuffled run gives a test other values than a full run does.
std::mt19937& Random() {
  static std::mt19937 gen(20240521);
  return gen;
}

// Random bytes without zero bytes, so that opened text is not cut short.
std::string RandomText(size_t n) {
  std::string text(n, '\0');
  // The remainder is 0 to 254, so the byte is 1 to 255: a draw of 254 gives 255 and a draw of 255
  // gives 1. Values above 127 occur, so the text is usually not valid UTF-8.
  for (auto& c : text) c = static_cast<char>(1 + Random()() % 255);
  return text;
}

// Unlike RandomText this may produce zero bytes, which suits keys, vectors and block data whose
// length is passed along separately. With n = 0 the vector is empty.
std::vector<uint8_t> RandomInput(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<uint8_t>(Random()());
  return bytes;
}

// OpenSSL's form of sealed text: zero padding to the next multiple of 16 above n, ECB without
// padding of its own, Base64 without line breaks.
std::string OpenSslSeal(const EVP_CIPHER* cipher, const std::vector<uint8_t>& key, const std::string& text) {
  std::vector<uint8_t> padded(text.begin(), text.end());
  // A text that already fills its blocks gets one more block of zeros: 15 bytes give 31 / 16 * 16
  // = 16, and 16 bytes give 32 / 16 * 16 = 32. At least one zero byte therefore follows the text.
  padded.resize((text.size() + 16) / 16 * 16, 0);
  std::vector<uint8_t> sealed(padded.size());
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int written = 0;
  EXPECT_EQ(EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, key.data(), nullptr), 1);
  // With padding off and whole blocks as input, the update call writes the complete result, so no
  // final call follows.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  EXPECT_EQ(EVP_EncryptUpdate(ctx.get(), sealed.data(), &written, padded.data(), static_cast<int>(padded.size())), 1);
  // Base64 turns three bytes into four characters, rounded up, and EVP_EncodeBlock adds a
  // terminating zero byte. For 16 bytes that is 4 * 6 + 1 = 25.
  std::string text_out(4 * ((sealed.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text_out.data()), sealed.data(), written);
  // The returned length leaves out the terminator, so 25 shrinks to 24 and the string compares
  // equal to the library's text.
  text_out.resize(length);
  return text_out;
}

using KeyCodec = int32_t (*)(const unsigned char*, uint32_t, const char*, uint32_t, char*, uint32_t*);

// One row of the ECB table. The cipher is held as the OpenSSL getter and called inside the test,
// and name becomes the suffix of the test's name.
struct EcbCase {
  const char* name;
  const EVP_CIPHER* (*cipher)();
  KeyCodec seal;
  KeyCodec open;
};

class EcbAgainstOpenSsl : public ::testing::TestWithParam<EcbCase> {};

// The opener is given OpenSSL's text rather than the library's own, so a mistake made alike in
// seal and open can't cancel itself out.
TEST_P(EcbAgainstOpenSsl, SealsAsOpenSslAndOpensItsText) {
  for (int round = 0; round < 200; ++round) {
    const auto key = RandomInput(16);
    // Rounds 0 to 149 walk through the lengths 1 to 150 once, which covers the block edges. The
    // last 50 rounds draw lengths up to 20000.
    const size_t n = round < 150 ? 1 + round : 1 + Random()() % 20000;
    const std::string text = RandomText(n);
    const std::string expected = OpenSslSeal(GetParam().cipher(), key, text);
    // The area has exactly the expected size, so the test also shows that the sealer asks for no
    // room beyond its text.
    Area sealed(static_cast<uint32_t>(expected.size()));
    ASSERT_EQ(GetParam().seal(key.data(), 16, text.data(), static_cast<uint32_t>(n), sealed.out(), sealed.len_ptr()), 0);
    ASSERT_EQ(sealed.Result(), expected) << "n = " << n;
    // Sized by the sealed text and not by the plain one, because the opener wants room for its
    // whole input: a text of 1 byte needs 24 here.
    Area opened(static_cast<uint32_t>(expected.size()));
    ASSERT_EQ(GetParam().open(key.data(), 16, expected.data(), static_cast<uint32_t>(expected.size()), opened.out(),
                              opened.len_ptr()), 0);
    ASSERT_EQ(opened.Result(), text) << "n = " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Ciphers, EcbAgainstOpenSsl,
                         ::testing::Values(EcbCase{"sm4", EVP_sm4_ecb, vt_sdkcore_sm4_ecb_encrypt, vt_sdkcore_sm4_ecb_decrypt},
                                           EcbCase{"aes128", EVP_aes_128_ecb, vt_sdkcore_aes_ecb_encrypt, vt_sdkcore_aes_ecb_decrypt}),
                         [](const auto& info) { return std::string(info.param.name); });

// Standard CBC without padding over whole blocks.
std::vector<uint8_t> OpenSslCbc(const EVP_CIPHER* cipher, const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv,
                                const std::vector<uint8_t>& data, bool encrypt) {
  // Without padding the output is as long as the input, which must be a multiple of 16.
  std::vector<uint8_t> out(data.size());
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int written = 0;
  EXPECT_EQ(EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0), 1);
  // If padding stayed on, decryption would hold back the last block for a final call, and written
  // would come out 16 bytes short in the check below.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  EXPECT_EQ(EVP_CipherUpdate(ctx.get(), out.data(), &written, data.data(), static_cast<int>(data.size())), 1);
  EXPECT_EQ(static_cast<size_t>(written), data.size());
  return out;
}

// One row of the CBC table. Both chain functions take key, vector, input, output and a length in
// bytes, and they add no padding or Base64.
struct CbcCase {
  const char* name;
  const EVP_CIPHER* (*cipher)();
  codec_test::CbcChain encrypt;
  codec_test::CbcChain decrypt;
};

class CbcAgainstOpenSsl : public ::testing::TestWithParam<CbcCase> {};

TEST_P(CbcAgainstOpenSsl, ChainsAsOpenSslInBothDirections) {
  for (int round = 0; round < 150; ++round) {
    const auto key = RandomInput(16), iv = RandomInput(16);
    // The first 20 rounds use 0 to 19 blocks in turn, the empty input included, and the rest draw
    // 1 to 300 blocks.
    const size_t blocks = round < 20 ? round : 1 + Random()() % 300;  // past the grouped blocks
    const auto plain = RandomInput(16 * blocks);
    const auto expected = OpenSslCbc(GetParam().cipher(), key, iv, plain, true);
    std::vector<uint8_t> sealed(plain.size());
    GetParam().encrypt(key.data(), iv.data(), plain.data(), sealed.data(), plain.size());
    ASSERT_EQ(sealed, expected) << blocks << " blocks";
    std::vector<uint8_t> opened(plain.size());
    GetParam().decrypt(key.data(), iv.data(), expected.data(), opened.data(), expected.size());
    ASSERT_EQ(opened, plain) << blocks << " blocks";
    // Input and output are the same buffer. A CBC block is XORed with the cipher block before it,
    // which has been overwritten by then, so the function has to keep a copy of it.
    GetParam().decrypt(key.data(), iv.data(), sealed.data(), sealed.data(), sealed.size());
    ASSERT_EQ(sealed, plain) << blocks << " blocks, in place";
  }
}

INSTANTIATE_TEST_SUITE_P(Ciphers, CbcAgainstOpenSsl,
                         ::testing::Values(CbcCase{"sm4", EVP_sm4_cbc, codec_test::Sm4CbcEncrypt, codec_test::Sm4CbcDecrypt},
                                           CbcCase{"aes128", EVP_aes_128_cbc, codec_test::AesCbcEncrypt,
                                                   codec_test::AesCbcDecrypt}),
                         [](const auto& info) { return std::string(info.param.name); });

std::string OpenSslDigest(const EVP_MD* md, const std::vector<uint8_t>& data) {
  // Both digests used here, SM3 and SHA-256, are 32 bytes long. A longer digest would need a
  // larger buffer.
  unsigned char digest[32];
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest, &length, md, nullptr), 1);
  return ToHex(digest, length);
}

TEST(DigestsAgainstOpenSsl, RandomMessagesOfManyLengths) {
  // The short lengths sit around the padding edge: 55 bytes plus the marker byte and the 8-byte
  // length fill one block of 64, while 56 spill into a second one. 119 and 120 do the same for two
  // blocks, and 1000003 leaves 3 bytes after 15625 whole blocks.
  std::vector<size_t> lengths = {0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 1000, 65536, 1000003};
  for (int i = 0; i < 100; ++i) lengths.push_back(Random()() % 5000);
  for (size_t n : lengths) {
    const auto data = RandomInput(n);
    uint8_t ours[32];
    vt_sm3_hash(data.data(), n, ours, 32);
    EXPECT_EQ(ToHex(ours, 32), OpenSslDigest(EVP_sm3(), data)) << "SM3, n = " << n;
    vt_sha256_easy_hash(data.data(), n, ours);
    EXPECT_EQ(ToHex(ours, 32), OpenSslDigest(EVP_sha256(), data)) << "SHA-256, n = " << n;
  }
}

// Start and continue over random whole blocks, finish with the rest and a random output length.
TEST(DigestsAgainstOpenSsl, PiecewiseSm3OverRandomSplits) {
  for (int round = 0; round < 300; ++round) {
    const size_t n = Random()() % 1200;
    const auto data = RandomInput(n);
    // A random count of whole blocks, from none to as many as fit. For n = 130 the choices are 0,
    // 64 and 128.
    size_t at = 64 * (Random()() % (n / 64 + 1));
    uint8_t chain[32];
    // chain is what links the calls: start fills it, continue updates it and finish replaces it
    // with the digest. The total n is passed in each of them, not the length of the piece.
    ASSERT_EQ(vt_sm3_hash_flag(data.data(), at, n, chain, 32, kSm3Start), 0);
    // Goes on with a chance of three in four while a full block is left. The finish call may thus
    // receive several whole blocks, a partial one, or nothing when n is a multiple of 64.
    while (n - at >= 64 && Random()() % 4 != 0) {
      // With 200 bytes left, (n - at) / 64 is 3, so the piece is 64, 128 or 192 bytes.
      const size_t take = 64 * (1 + Random()() % ((n - at) / 64));
      ASSERT_EQ(vt_sm3_hash_flag(data.data() + at, take, n, chain, 32, kSm3Continue), 0);
      at += take;
    }
    const size_t out_length = 1 + Random()() % 32;
    ASSERT_EQ(vt_sm3_hash_flag(data.data() + at, n - at, n, chain, out_length, kSm3Finish), 0);
    // A shorter output is the beginning of the full digest. One byte is two hex digits, so an
    // out_length of 5 compares the first 10 digits.
    EXPECT_EQ(ToHex(chain, out_length), OpenSslDigest(EVP_sm3(), data).substr(0, 2 * out_length))
        << "n = " << n << ", finish with " << n - at;
  }
}

// ---- SM2 -----------------------------------------------------------------------------

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

// An OpenSSL SM2 key from our Base64 key texts (the private one may be empty).
PkeyPtr OpenSslKey(const std::string& public_base64, const std::string& private_base64) {
  auto point = vt_base64_decode(public_base64.data(), public_base64.size());
  // The library's public key is the bare pair x, y of 64 bytes. OpenSSL expects the leading 0x04
  // that marks an uncompressed point, which makes 65.
  point.insert(point.begin(), 0x04);
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
  OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
  OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
  // The builder keeps references to the pushed number and to the bytes of point, so both must stay
  // alive until OSSL_PARAM_BLD_to_param has run. That is why d is declared outside the block that
  // fills it.
  std::unique_ptr<BIGNUM, decltype(&BN_free)> d(nullptr, BN_free);
  if (!private_base64.empty()) {
    const auto bytes = vt_base64_decode(private_base64.data(), private_base64.size());
    d.reset(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
    OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get());
  }
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(build.get()), OSSL_PARAM_free);
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr), EVP_PKEY_CTX_free);
  EVP_PKEY* key = nullptr;
  EXPECT_EQ(EVP_PKEY_fromdata_init(ctx.get()), 1);
  // The selection follows from whether a private key was given: the encryption test passes an
  // empty text and gets a key with its public half alone.
  EXPECT_EQ(EVP_PKEY_fromdata(ctx.get(), &key, d ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()), 1);
  return PkeyPtr(key, EVP_PKEY_free);
}

// Minimal DER reading: one element's tag and contents.
struct DerReader {
  const uint8_t* at;
  const uint8_t* end;
  // Reads the element at the cursor and moves the cursor behind it, so repeated calls walk through
  // a sequence. The contents are a copy, and a reader placed on them needs that copy to stay
  // alive.
  std::vector<uint8_t> Next(uint8_t expected_tag) {
    EXPECT_LT(at + 2, end);
    EXPECT_EQ(*at, expected_tag);
    ++at;
    size_t length = *at++;
    // A set top bit means the long form, where the low seven bits count the length bytes that
    // follow. 82 01 2C reads as (1 << 8) | 0x2C = 300.
    if (length & 0x80) {
      const int bytes = length & 0x7F;
      length = 0;
      for (int i = 0; i < bytes; ++i) length = (length << 8) | *at++;
    }
    std::vector<uint8_t> contents(at, at + length);
    at += length;
    return contents;
  }
};

// Brings a DER integer to exactly 32 big-endian bytes. DER puts a zero in front of a value whose
// top bit is set, giving 33 bytes, and drops leading zeros of small values, giving fewer than 32.
std::vector<uint8_t> Fixed32(std::vector<uint8_t> integer) {
  while (integer.size() > 32 && integer.front() == 0) integer.erase(integer.begin());
  // Pads on the left, so 31 bytes get one zero in front. The count is unsigned, so the value must
  // fit in 32 bytes by now.
  integer.insert(integer.begin(), 32 - integer.size(), 0);
  return integer;
}

// raw is r followed by s, 32 bytes each. An SM2 signature has the same DER form as an ECDSA one, a
// sequence of two integers, so the ECDSA type serves as the encoder.
std::vector<uint8_t> SignatureToDer(const std::vector<uint8_t>& raw) {
  ECDSA_SIG* sig = ECDSA_SIG_new();
  // The set0 call hands both numbers over to sig, and ECDSA_SIG_free releases them with it.
  ECDSA_SIG_set0(sig, BN_bin2bn(raw.data(), 32, nullptr), BN_bin2bn(raw.data() + 32, 32, nullptr));
  unsigned char* der = nullptr;
  // Because der starts as null, the encoder allocates the buffer itself, and it has to be released
  // with OPENSSL_free.
  const int length = i2d_ECDSA_SIG(sig, &der);
  std::vector<uint8_t> bytes(der, der + length);
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  return bytes;
}

// The way back: r and s are widened to 32 bytes each, so the result is 64 bytes even when DER has
// shortened one of them.
std::vector<uint8_t> SignatureFromDer(const std::vector<uint8_t>& der) {
  DerReader outer{der.data(), der.data() + der.size()};
  const auto sequence = outer.Next(0x30);
  DerReader inner{sequence.data(), sequence.data() + sequence.size()};
  auto r = Fixed32(inner.Next(0x02));
  const auto s = Fixed32(inner.Next(0x02));
  r.insert(r.end(), s.begin(), s.end());
  return r;
}

// Both keys as Base64 text: 44 characters for the 32-byte private number and 88 for the 64-byte
// public point.
struct PairText {
  std::string private_key, public_key;
};

PairText MakePair() {
  Area private_area(44), public_area(88);
  EXPECT_EQ(vt_sdkcore_sm2_make_key(private_area.out(), private_area.len_ptr(), public_area.out(), public_area.len_ptr()), 0);
  return {private_area.Result(), public_area.Result()};
}

// OpenSSL signs and verifies the 32 bytes it is given as the digest, as this library does:
// SM3 of the message alone, no digest of a user identity in front.
TEST(Sm2AgainstOpenSsl, SignaturesVerifyInBothDirections) {
  for (int round = 0; round < 20; ++round) {
    const PairText pair = MakePair();
    const PkeyPtr key = OpenSslKey(pair.public_key, pair.private_key);
    const std::string message = RandomText(1 + Random()() % 300);
    Area digest(44), signature(88);
    ASSERT_EQ(vt_sdkcore_sm2_sign(message.data(), static_cast<uint32_t>(message.size()), pair.private_key.data(), 44,
                                  digest.out(), digest.len_ptr(), signature.out(), signature.len_ptr()), 0);
    // The digest the signer reported serves as e for both OpenSSL calls below, so it is first
    // compared with OpenSSL's own SM3 of the message.
    const auto e = vt_base64_decode(digest.Result().data(), 44);
    EXPECT_EQ(ToHex(e), OpenSslDigest(EVP_sm3(), std::vector<uint8_t>(message.begin(), message.end())));

    const auto der = SignatureToDer(vt_base64_decode(signature.Result().data(), 88));
    PkeyCtxPtr verify(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr), EVP_PKEY_CTX_free);
    ASSERT_EQ(EVP_PKEY_verify_init(verify.get()), 1);
    EXPECT_EQ(EVP_PKEY_verify(verify.get(), der.data(), der.size(), e.data(), e.size()), 1) << "round " << round;

    PkeyCtxPtr sign(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr), EVP_PKEY_CTX_free);
    ASSERT_EQ(EVP_PKEY_sign_init(sign.get()), 1);
    // Ample room: two integers of at most 33 bytes with their headers make no more than 72 bytes.
    // The call then sets the real length.
    std::vector<uint8_t> theirs(128);
    size_t their_length = theirs.size();
    ASSERT_EQ(EVP_PKEY_sign(sign.get(), theirs.data(), &their_length, e.data(), e.size()), 1);
    theirs.resize(their_length);
    const std::string their_signature = vt_base64_encode(SignatureFromDer(theirs).data(), 64);
    EXPECT_EQ(vt_sdkcore_sm2_verify(digest.Result().data(), 44, their_signature.data(), 88, pair.public_key.data(), 88), 0);
  }
}

// OpenSSL writes SEQUENCE {x1, y1, C3, C2}: the order of mode 1 in ASN.1 dress. Returns the
// bytes C1 C3 C2.
std::vector<uint8_t> OpenSslEncrypt(EVP_PKEY* key, const std::string& message) {
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr), EVP_PKEY_CTX_free);
  EXPECT_EQ(EVP_PKEY_encrypt_init(ctx.get()), 1);
  size_t length = 0;
  const auto* plain = reinterpret_cast<const unsigned char*>(message.data());
  // With a null output this call just reports how much room is needed. The second call encrypts
  // and sets the true length, which can be smaller because DER drops leading zeros of the
  // coordinates.
  EXPECT_EQ(EVP_PKEY_encrypt(ctx.get(), nullptr, &length, plain, message.size()), 1);
  std::vector<uint8_t> der(length);
  EXPECT_EQ(EVP_PKEY_encrypt(ctx.get(), der.data(), &length, plain, message.size()), 1);
  der.resize(length);

  DerReader outer{der.data(), der.data() + der.size()};
  const auto sequence = outer.Next(0x30);
  DerReader inner{sequence.data(), sequence.data() + sequence.size()};
  auto raw = Fixed32(inner.Next(0x02));
  const auto y1 = Fixed32(inner.Next(0x02));
  // The check value and the cipher text are octet strings, not integers. A leading zero byte
  // belongs to them, so they don't pass through Fixed32.
  const auto c3 = inner.Next(0x04);
  const auto c2 = inner.Next(0x04);
  raw.insert(raw.end(), y1.begin(), y1.end());
  raw.insert(raw.end(), c3.begin(), c3.end());
  raw.insert(raw.end(), c2.begin(), c2.end());
  return raw;
}

// Writes what DerReader::Next reads: tag, length, contents. Lengths below 128 take a single byte.
std::vector<uint8_t> DerElement(uint8_t tag, const std::vector<uint8_t>& contents) {
  std::vector<uint8_t> element{tag};
  if (contents.size() < 0x80) {
    element.push_back(static_cast<uint8_t>(contents.size()));
  } else {
    std::vector<uint8_t> length;
    // Bytes are taken from the low end and inserted in front, so the length comes out big-endian:
    // 300 gives 2C, then 01 2C, and the element starts with tag, 82, 01, 2C.
    for (size_t n = contents.size(); n > 0; n >>= 8) length.insert(length.begin(), static_cast<uint8_t>(n));
    element.push_back(static_cast<uint8_t>(0x80 | length.size()));
    element.insert(element.end(), length.begin(), length.end());
  }
  element.insert(element.end(), contents.begin(), contents.end());
  return element;
}

// Encodes 32 big-endian bytes as the shortest DER integer. A leading zero goes while the next byte
// has its top bit clear, so 00 00 80 becomes 00 80, and a value of zero keeps one byte.
std::vector<uint8_t> DerInteger(const uint8_t* bytes) {
  std::vector<uint8_t> value(bytes, bytes + 32);
  while (value.size() > 1 && value[0] == 0 && (value[1] & 0x80) == 0) value.erase(value.begin());
  // DER integers are signed, so a first byte of 0x80 or above would read as negative without a
  // zero in front.
  if (value[0] & 0x80) value.insert(value.begin(), 0);
  return DerElement(0x02, value);
}

// What OpenSSL's SM2 decryption opens for the bytes C1 C3 C2.
std::string OpenSslDecrypt(EVP_PKEY* key, const std::vector<uint8_t>& raw) {
  // The fields lie at fixed places in raw: x1 at 0, y1 at 32, the check value at 64 and the cipher
  // text from 96 on. raw must hold at least 96 bytes.
  std::vector<uint8_t> fields = DerInteger(raw.data());
  const auto y1 = DerInteger(raw.data() + 32);
  const auto c3 = DerElement(0x04, std::vector<uint8_t>(raw.begin() + 64, raw.begin() + 96));
  const auto c2 = DerElement(0x04, std::vector<uint8_t>(raw.begin() + 96, raw.end()));
  for (const auto* part : {&y1, &c3, &c2}) fields.insert(fields.end(), part->begin(), part->end());
  const auto der = DerElement(0x30, fields);
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr), EVP_PKEY_CTX_free);
  EXPECT_EQ(EVP_PKEY_decrypt_init(ctx.get()), 1);
  std::vector<uint8_t> plain(raw.size());
  size_t length = plain.size();
  // A refusal comes back as text, so the caller's comparison fails and shows it beside the
  // expected message.
  if (EVP_PKEY_decrypt(ctx.get(), plain.data(), &length, der.data(), der.size()) != 1) return "(refused)";
  return std::string(plain.begin(), plain.begin() + length);
}

TEST(Sm2AgainstOpenSsl, OpenSslCiphertextOpensInModeOne) {
  for (int round = 0; round < 20; ++round) {
    const PairText pair = MakePair();
    const PkeyPtr key = OpenSslKey(pair.public_key, "");
    const std::string message = RandomText(1 + Random()() % 500);
    const auto raw = OpenSslEncrypt(key.get(), message);
    const std::string cipher = vt_base64_encode(raw.data(), raw.size());

    Area opened(static_cast<uint32_t>(message.size()));
    ASSERT_EQ(vt_sdkcore_sm2_decrypt(cipher.data(), static_cast<uint32_t>(cipher.size()), pair.private_key.data(), 44,
                                     opened.out(), opened.len_ptr(), 1), 0) << "round " << round;
    EXPECT_EQ(opened.Result(), message);
  }
}

// The check value is digested in pieces once the message passes 32 bytes: lengths around the
// piece boundaries agree with OpenSSL in both directions.
TEST(Sm2AgainstOpenSsl, CheckValueAgreesAroundPieceBoundaries) {
  const PairText pair = MakePair();
  const PkeyPtr key = OpenSslKey(pair.public_key, pair.private_key);
  // The check value covers x2, the message and y2. The 32 bytes of x2 leave room for 32 message
  // bytes in the first SM3 block, and further blocks fill up at 96 and 160, hence the neighbours
  // of these lengths.
  for (size_t m : {1, 31, 32, 33, 95, 96, 97, 159, 160, 161, 1000}) {
    const std::string message = RandomText(m);
    // The sealed bytes are 96 + m before Base64. For m = 1000 that is 1096 bytes or 1464
    // characters, well within 2200.
    Area sealed(static_cast<uint32_t>(2 * m + 200));
    ASSERT_EQ(vt_sdkcore_sm2_encrypt(message.data(), static_cast<uint32_t>(m), pair.public_key.data(), 88, sealed.out(),
                                     sealed.len_ptr(), 1), 0);
    EXPECT_EQ(OpenSslDecrypt(key.get(), vt_base64_decode(sealed.Result().data(), sealed.len)), message) << "m = " << m;

    const auto raw = OpenSslEncrypt(key.get(), message);
    const std::string cipher = vt_base64_encode(raw.data(), raw.size());
    Area opened(static_cast<uint32_t>(m));
    ASSERT_EQ(vt_sdkcore_sm2_decrypt(cipher.data(), static_cast<uint32_t>(cipher.size()), pair.private_key.data(), 44,
                                     opened.out(), opened.len_ptr(), 1), 0) << "m = " << m;
    EXPECT_EQ(opened.Result(), message);
  }
}

// The tables store a number as eight 32-bit words with the lowest word first, so the loop runs
// from word 7 down to word 0. The zero-filled width of 8 keeps leading zeros inside a word.
std::string WordsHex(const uint32_t* words) {
  std::string hex;
  char part[9];
  for (int i = 7; i >= 0; --i) {
    snprintf(part, sizeof(part), "%08x", words[i]);
    hex += part;
  }
  return hex;
}

// Padded to 32 bytes, so a number with leading zeros still gives 64 digits and lines up with
// WordsHex.
std::string BnHex(const BIGNUM* n) {
  std::vector<uint8_t> bytes(32);
  BN_bn2binpad(n, bytes.data(), 32);
  return ToHex(bytes);
}

TEST(Sm2AgainstOpenSsl, ExportedCurveTablesAreTheRecommendedCurve) {
  std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)> group(EC_GROUP_new_by_curve_name(NID_sm2), EC_GROUP_free);
  BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new(), *x = BN_new(), *y = BN_new();
  ASSERT_EQ(EC_GROUP_get_curve(group.get(), p, a, b, nullptr), 1);
  ASSERT_EQ(EC_POINT_get_affine_coordinates(group.get(), EC_GROUP_get0_generator(group.get()), x, y, nullptr), 1);
  EXPECT_EQ(WordsHex(P), BnHex(p));
  EXPECT_EQ(WordsHex(A), BnHex(a));
  EXPECT_EQ(WordsHex(B), BnHex(b));
  // The order is borrowed from the group and released with it, so it is absent from the list of
  // numbers freed at the end.
  EXPECT_EQ(WordsHex(N), BnHex(EC_GROUP_get0_order(group.get())));
  EXPECT_EQ(WordsHex(G), BnHex(x));
  // G holds x in its first eight words and y in the next eight.
  EXPECT_EQ(WordsHex(G + 8), BnHex(y));
  for (BIGNUM* n : {p, a, b, x, y}) BN_free(n);
}

}  // namespace
