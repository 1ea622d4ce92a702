// One table of bad arguments per exported function: each row spoils one argument of a valid
// call and expects the documented result with the caller's area and *len left as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_test_util.h"
#include "veltor_sdkcore_common.h"
#include "veltor_sdkcore_runtime.h"

namespace {

using codec_test::Area;
using codec_test::kIv;
using codec_test::kKey;

constexpr char kText[] = "a text of twenty-one";  // 20 bytes: seals to 44 characters
// 24 characters, used as the input of every opener whatever its cipher; the row
// capacity_below_input therefore offers 23.
constexpr char kSealed[] = "lRgM5vWFDjghjxjrcxaYQQ==";

// The arguments of a valid call; a row spoils one of them.
struct Args {
  const unsigned char* key = kKey;
  uint32_t key_len = 16;
  const unsigned char* iv = kIv;
  uint32_t iv_len = 16;
  const char* in = kText;
  uint32_t n = 20;
  // Flags instead of pointers, because the areas do not exist until the test body runs; it turns a
  // set flag into a null pointer.
  bool null_out = false;
  bool null_len = false;
  // Well above the 44 characters of a sealed kText, so capacity is not a second fault in a row
  // that spoils something else.
  uint32_t capacity = 200;
  // SM2: key text, a second text (the signature to verify), a second area, the mode.
  const char* text = nullptr;
  uint32_t text_len = 0;
  const char* text2 = nullptr;
  uint32_t text2_len = 0;
  bool null_out2 = false;
  bool null_len2 = false;
  uint32_t capacity2 = 200;
  // Texts() encrypts with mode 0 too, so the decrypt rows use the mode their cipher was made with.
  int32_t mode = 0;
};

// The output pointers as the function under test gets them, null where the row asks for it. Each
// len points to the capacity on entry, and a refused call must leave that number alone.
struct Areas {
  char* out;
  uint32_t* len;
  char* out2;
  uint32_t* len2;
};

using Call = int32_t (*)(const Args& a, const Areas& areas);

// One exported function behind the common call shape, with the traits that decide which rows it
// gets: has_key and has_iv add the key and IV rows, and opener selects the sealed input and its
// own capacity row.
struct Function {
  const char* name;
  Call call;
  bool has_key;
  bool has_iv;
  bool opener;
  // Kept per function because a capacity of 0 is not answered alike: the two CBC decrypts give -1,
  // the other symmetric functions 4097.
  int32_t zero_capacity_result;
};

// A finished test case. Its Args hold bare pointers and the test runs long after the table was
// built, so they may lead only to constants or to the static strings of Texts(). The name becomes
// part of the test's name: letters, digits and underscores, unique within its table.
struct Row {
  std::string name;
  Call call;
  Args args;
  int32_t expected;
};

// The lambdas even out the argument orders: encode_key takes the text before the key,
// sm4_ecb_encrypt the key before the text. They must capture nothing, or they would not convert to
// the plain function pointer Call. A function added here gets all its rows from SymmetricRows().
std::vector<Function> SymmetricCodecs() {
  return {
      {"encode_sm_content", [](const Args& a, const Areas& r) { return vt_sdkcore_encode_sm_content(a.in, a.n, r.out, r.len); }, false, false, false, 4097},
      {"decode_sm_content", [](const Args& a, const Areas& r) { return vt_sdkcore_decode_sm_content(a.in, a.n, r.out, r.len); }, false, false, true, 4097},
      {"encode_aes_content", [](const Args& a, const Areas& r) { return vt_sdkcore_encode_aes_content(a.in, a.n, r.out, r.len); }, false, false, false, 4097},
      {"decode_aes_content", [](const Args& a, const Areas& r) { return vt_sdkcore_decode_aes_content(a.in, a.n, r.out, r.len); }, false, false, true, 4097},
      {"decode", [](const Args& a, const Areas& r) { return vt_sdkcore_decode(a.in, a.n, r.out, r.len); }, false, false, true, 4097},
      {"encode_key", [](const Args& a, const Areas& r) { return vt_sdkcore_encode_key(a.in, a.n, a.key, a.key_len, r.out, r.len); }, true, false, false, 4097},
      {"decode_key", [](const Args& a, const Areas& r) { return vt_sdkcore_decode_key(a.in, a.n, a.key, a.key_len, r.out, r.len); }, true, false, true, 4097},
      {"encode_sm4key", [](const Args& a, const Areas& r) { return vt_sdkcore_encode_sm4key(a.in, a.n, a.key, a.key_len, r.out, r.len); }, true, false, false, 4097},
      {"decode_sm4key", [](const Args& a, const Areas& r) { return vt_sdkcore_decode_sm4key(a.in, a.n, a.key, a.key_len, r.out, r.len); }, true, false, true, 4097},
      {"sm4_ecb_encrypt", [](const Args& a, const Areas& r) { return vt_sdkcore_sm4_ecb_encrypt(a.key, a.key_len, a.in, a.n, r.out, r.len); }, true, false, false, 4097},
      {"sm4_ecb_decrypt", [](const Args& a, const Areas& r) { return vt_sdkcore_sm4_ecb_decrypt(a.key, a.key_len, a.in, a.n, r.out, r.len); }, true, false, true, 4097},
      {"aes_ecb_encrypt", [](const Args& a, const Areas& r) { return vt_sdkcore_aes_ecb_encrypt(a.key, a.key_len, a.in, a.n, r.out, r.len); }, true, false, false, 4097},
      {"aes_ecb_decrypt", [](const Args& a, const Areas& r) { return vt_sdkcore_aes_ecb_decrypt(a.key, a.key_len, a.in, a.n, r.out, r.len); }, true, false, true, 4097},
      {"sm4_cbc_encrypt", [](const Args& a, const Areas& r) { return vt_sdkcore_sm4_cbc_encrypt(a.key, a.key_len, a.iv, a.iv_len, a.in, a.n, r.out, r.len); }, true, true, false, 4097},
      {"sm4_cbc_decrypt", [](const Args& a, const Areas& r) { return vt_sdkcore_sm4_cbc_decrypt(a.key, a.key_len, a.iv, a.iv_len, a.in, a.n, r.out, r.len); }, true, true, true, -1},
      {"aes_cbc_encrypt", [](const Args& a, const Areas& r) { return vt_sdkcore_aes_cbc_encrypt(a.key, a.key_len, a.iv, a.iv_len, a.in, a.n, r.out, r.len); }, true, true, false, 4097},
      {"aes_cbc_decrypt", [](const Args& a, const Areas& r) { return vt_sdkcore_aes_cbc_decrypt(a.key, a.key_len, a.iv, a.iv_len, a.in, a.n, r.out, r.len); }, true, true, true, -1},
  };
}

// A template because some spoilers capture a length, and a lambda with a capture cannot become a
// function pointer.
template <typename Spoil>
Row Spoiled(const Function& f, const std::string& what, Spoil spoil, int32_t expected) {
  Args args;
  // The input is swapped before the spoiler runs, since a spoiler may read it:
  // capacity_below_input computes 24 - 1 from the n set here. Swapped afterwards, the sealed text
  // would also undo null_input and empty_input.
  if (f.opener) {
    args.in = kSealed;
    // Without the terminating zero, which sizeof counts.
    args.n = sizeof(kSealed) - 1;
  }
  spoil(args);
  return {std::string(f.name) + "_" + what, f.call, args, expected};
}

// Crosses each codec with the faults that apply to it. A codec without a key gets 6 rows, one with
// a key 11 and one with key and IV 15; with 5, 8 and 4 codecs of these kinds that makes 30 + 88 +
// 60 = 178 tests.
std::vector<Row> SymmetricRows() {
  std::vector<Row> rows;
  for (const auto& f : SymmetricCodecs()) {
    // Only the pointer is spoiled: n stays above zero, so the function has to check the pointer
    // itself and cannot rely on the length.
    rows.push_back(Spoiled(f, "null_input", [](Args& a) { a.in = nullptr; }, 4097));
    rows.push_back(Spoiled(f, "empty_input", [](Args& a) { a.n = 0; }, 4097));
    rows.push_back(Spoiled(f, "null_out", [](Args& a) { a.null_out = true; }, 4097));
    rows.push_back(Spoiled(f, "null_len", [](Args& a) { a.null_len = true; }, 4097));
    rows.push_back(Spoiled(f, "zero_capacity", [](Args& a) { a.capacity = 0; }, f.zero_capacity_result));
    if (f.opener) {
      // An opener wants an area at least as long as its sealed input. The shortage gives -1, not
      // the 4097 of a malformed argument.
      rows.push_back(Spoiled(f, "capacity_below_input", [](Args& a) { a.capacity = a.n - 1; }, -1));
    } else {
      // One character short: the 20 bytes of kText are padded to 32, which take 44 characters in
      // Base64.
      rows.push_back(Spoiled(f, "capacity_below_sealed", [](Args& a) { a.capacity = 43; }, -1));
    }
    if (f.has_key) {
      rows.push_back(Spoiled(f, "null_key", [](Args& a) { a.key = nullptr; }, 4097));
      // 15 and 17 lie on either side of the one accepted length. 32 would be a proper AES-256 key,
      // but these functions take 16 bytes only. The pointer stays valid, so the length alone is at
      // fault.
      for (uint32_t length : {0u, 15u, 17u, 32u}) {
        rows.push_back(Spoiled(f, "key_length_" + std::to_string(length), [length](Args& a) { a.key_len = length; }, 4097));
      }
    }
    if (f.has_iv) {
      rows.push_back(Spoiled(f, "null_iv", [](Args& a) { a.iv = nullptr; }, 4097));
      for (uint32_t length : {0u, 15u, 17u}) {
        rows.push_back(Spoiled(f, "iv_length_" + std::to_string(length), [length](Args& a) { a.iv_len = length; }, 4097));
      }
    }
  }
  return rows;
}

// The digest functions answer every bad argument with -1, unlike the symmetric ones with their
// 4097. There is no row for an empty input, because an empty message has a digest too.
std::vector<Row> DigestRows() {
  const Function digests[] = {
      {"message_digest", [](const Args& a, const Areas& r) { return vt_sdkcore_message_digest(a.in, a.n, r.out, r.len); }, false, false, false, -1},
      {"message_digest_sha256", [](const Args& a, const Areas& r) { return vt_sdkcore_message_digest_sha256(a.in, a.n, r.out, r.len); }, false, false, false, -1},
  };
  std::vector<Row> rows;
  for (const auto& f : digests) {
    rows.push_back(Spoiled(f, "null_input", [](Args& a) { a.in = nullptr; }, -1));
    rows.push_back(Spoiled(f, "null_out", [](Args& a) { a.null_out = true; }, -1));
    rows.push_back(Spoiled(f, "null_len", [](Args& a) { a.null_len = true; }, -1));
    rows.push_back(Spoiled(f, "zero_capacity", [](Args& a) { a.capacity = 0; }, -1));
    // Exactly 64 is refused as well, so an area of that size is not enough for either digest.
    rows.push_back(Spoiled(f, "capacity_64", [](Args& a) { a.capacity = 64; }, -1));
  }
  // A null area is no fault for this function, as InfoArguments shows below, which leaves the null
  // length as its one bad argument.
  const Function info{"info", [](const Args&, const Areas& r) { return vt_sdkcore_info(r.out, r.len); }, false, false, false, 0};
  rows.push_back(Spoiled(info, "null_len", [](Args& a) { a.null_len = true; }, -1));
  return rows;
}

// Key texts and a signed digest from a fixed seed, for SM2 calls that are valid but for the
// one spoiled argument.
struct Sm2Texts {
  std::string private_key, public_key, digest, signature, cipher;
};

// Built once, on the first call, which comes while Sm2Rows() fills its table. The strings then
// live until the program ends, so rows can keep pointers into them.
const Sm2Texts& Texts() {
  static const Sm2Texts texts = [] {
    Sm2Texts t;
    // 44 and 88 are the lengths that the calls below and the setups in Sm2Rows() pass for these
    // texts; the cipher gets room to spare, and its real length is read from the result.
    Area private_key(44), public_key(88), digest(44), signature(88), cipher(300);
    // Both calls take the same seed, so the two keys form a pair. With different seeds the cipher
    // and the signature would not match the key that the decrypt and verify rows pass.
    vt_sdkcore_sm2_private_key("seed", 4, private_key.out(), private_key.len_ptr());
    vt_sdkcore_sm2_public_key("seed", 4, public_key.out(), public_key.len_ptr());
    // The keys have to be stored before the next two calls, which read them from t.
    t.private_key = private_key.Result();
    t.public_key = public_key.Result();
    vt_sdkcore_sm2_sign(kText, 20, t.private_key.data(), 44, digest.out(), digest.len_ptr(), signature.out(),
                        signature.len_ptr());
    vt_sdkcore_sm2_encrypt(kText, 20, t.public_key.data(), 88, cipher.out(), cipher.len_ptr(), 0);
    t.digest = digest.Result();
    t.signature = signature.Result();
    t.cipher = cipher.Result();
    return t;
  }();
  return texts;
}

// Plain function pointers are enough here, as no SM2 spoiler captures anything. The setup must
// come first: run after the spoiler, it would put the valid argument back.
Row Sm2Row(const std::string& function, const std::string& what, Call call, void (*setup)(Args&),
           void (*spoil)(Args&), int32_t expected) {
  Args args;
  setup(args);
  spoil(args);
  return {function + "_" + what, call, args, expected};
}

// Each call is paired with a setup that fills in its key, cipher or signature, and then one
// spoiler breaks a single argument. The setups run while the table is built, so the rows already
// hold the final pointers and lengths.
std::vector<Row> Sm2Rows() {
  using Setup = void (*)(Args&);
  const Setup with_public = [](Args& a) {
    a.text = Texts().public_key.data();
    a.text_len = 88;
  };
  const Setup with_private = [](Args& a) {
    a.text = Texts().private_key.data();
    a.text_len = 44;
  };
  const Setup with_cipher = [](Args& a) {
    a.in = Texts().cipher.data();
    a.n = static_cast<uint32_t>(Texts().cipher.size());
    a.text = Texts().private_key.data();
    a.text_len = 44;
  };
  // For verify, the input is the digest text that sign returned, not the message; the key goes
  // into text and the signature into text2.
  const Setup with_signature = [](Args& a) {
    a.in = Texts().digest.data();
    a.n = 44;
    a.text = Texts().public_key.data();
    a.text_len = 88;
    a.text2 = Texts().signature.data();
    a.text2_len = 88;
  };
  // Leaves kText as the input: it is the seed of the two key functions and the message of hash,
  // while make_key reads no input at all.
  const Setup plain = [](Args&) {};
  // The private key goes to the first area and the public key to the second, which is why null_out
  // is listed as null_private_out and null_out2 as null_public_out.
  const Call make_key = [](const Args&, const Areas& r) { return vt_sdkcore_sm2_make_key(r.out, r.len, r.out2, r.len2); };
  const Call private_key = [](const Args& a, const Areas& r) { return vt_sdkcore_sm2_private_key(a.in, a.n, r.out, r.len); };
  const Call public_key = [](const Args& a, const Areas& r) { return vt_sdkcore_sm2_public_key(a.in, a.n, r.out, r.len); };
  const Call encrypt = [](const Args& a, const Areas& r) {
    return vt_sdkcore_sm2_encrypt(a.in, a.n, a.text, a.text_len, r.out, r.len, a.mode);
  };
  const Call decrypt = [](const Args& a, const Areas& r) {
    return vt_sdkcore_sm2_decrypt(a.in, a.n, a.text, a.text_len, r.out, r.len, a.mode);
  };
  const Call hash = [](const Args& a, const Areas& r) { return vt_sdkcore_sm2_hash(a.in, a.n, r.out, r.len); };
  // The digest comes out in the first area, the signature in the second.
  const Call sign = [](const Args& a, const Areas& r) {
    return vt_sdkcore_sm2_sign(a.in, a.n, a.text, a.text_len, r.out, r.len, r.out2, r.len2);
  };
  // Writes no area, so for these rows the result is the real check. The signature goes before the
  // key in the call, though it sits in text2.
  const Call verify = [](const Args& a, const Areas&) {
    return vt_sdkcore_sm2_verify(a.in, a.n, a.text2, a.text2_len, a.text, a.text_len);
  };
  const auto null_in = [](Args& a) { a.in = nullptr; };
  const auto null_text = [](Args& a) { a.text = nullptr; };
  const auto null_out = [](Args& a) { a.null_out = true; };
  const auto null_len = [](Args& a) { a.null_len = true; };
  const auto null_out2 = [](Args& a) { a.null_out2 = true; };
  const auto null_len2 = [](Args& a) { a.null_len2 = true; };
  // The capacity rows sit one below a limit. SM2 adds 96 bytes to a message, a curve point of 64
  // and a digest of 32, so 20 bytes need 116 and the row offers 115. Decrypting gives back 20
  // bytes and is offered 19; it is the one row that expects -2. The short texts pass 40 of a key's
  // 88 or 44 characters, and 80 of a signature's 88.
  return {
      Sm2Row("sm2_make_key", "null_private_out", make_key, plain, null_out, -1),
      Sm2Row("sm2_make_key", "null_private_len", make_key, plain, null_len, -1),
      Sm2Row("sm2_make_key", "null_public_out", make_key, plain, null_out2, -1),
      Sm2Row("sm2_make_key", "null_public_len", make_key, plain, null_len2, -1),
      Sm2Row("sm2_private_key", "null_seed", private_key, plain, null_in, -1),
      Sm2Row("sm2_private_key", "null_out", private_key, plain, null_out, -1),
      Sm2Row("sm2_private_key", "null_len", private_key, plain, null_len, -1),
      Sm2Row("sm2_public_key", "null_seed", public_key, plain, null_in, -1),
      Sm2Row("sm2_public_key", "null_out", public_key, plain, null_out, -1),
      Sm2Row("sm2_public_key", "null_len", public_key, plain, null_len, -1),
      Sm2Row("sm2_encrypt", "null_input", encrypt, with_public, null_in, -1),
      Sm2Row("sm2_encrypt", "empty_input", encrypt, with_public, [](Args& a) { a.n = 0; }, -1),
      Sm2Row("sm2_encrypt", "null_key", encrypt, with_public, null_text, -1),
      Sm2Row("sm2_encrypt", "short_key", encrypt, with_public, [](Args& a) { a.text_len = 40; }, -1),
      Sm2Row("sm2_encrypt", "null_out", encrypt, with_public, null_out, -1),
      Sm2Row("sm2_encrypt", "null_len", encrypt, with_public, null_len, -1),
      Sm2Row("sm2_encrypt", "capacity_below_raw_cipher", encrypt, with_public, [](Args& a) { a.capacity = 20 + 95; }, -1),
      Sm2Row("sm2_decrypt", "null_input", decrypt, with_cipher, null_in, -1),
      Sm2Row("sm2_decrypt", "empty_input", decrypt, with_cipher, [](Args& a) { a.n = 0; }, -1),
      Sm2Row("sm2_decrypt", "null_key", decrypt, with_cipher, null_text, -1),
      Sm2Row("sm2_decrypt", "short_key", decrypt, with_cipher, [](Args& a) { a.text_len = 40; }, -1),
      Sm2Row("sm2_decrypt", "null_out", decrypt, with_cipher, null_out, -1),
      Sm2Row("sm2_decrypt", "null_len", decrypt, with_cipher, null_len, -1),
      Sm2Row("sm2_decrypt", "capacity_below_message", decrypt, with_cipher, [](Args& a) { a.capacity = 19; }, -2),
      Sm2Row("sm2_hash", "null_input", hash, plain, null_in, -1),
      Sm2Row("sm2_hash", "null_out", hash, plain, null_out, -1),
      Sm2Row("sm2_hash", "null_len", hash, plain, null_len, -1),
      Sm2Row("sm2_sign", "null_input", sign, with_private, null_in, -1),
      Sm2Row("sm2_sign", "null_key", sign, with_private, null_text, -1),
      Sm2Row("sm2_sign", "null_digest_out", sign, with_private, null_out, -1),
      Sm2Row("sm2_sign", "null_digest_len", sign, with_private, null_len, -1),
      Sm2Row("sm2_sign", "null_signature_out", sign, with_private, null_out2, -1),
      Sm2Row("sm2_sign", "null_signature_len", sign, with_private, null_len2, -1),
      Sm2Row("sm2_verify", "null_digest", verify, with_signature, null_in, -1),
      Sm2Row("sm2_verify", "null_key", verify, with_signature, null_text, -1),
      Sm2Row("sm2_verify", "null_signature", verify, with_signature, [](Args& a) { a.text2 = nullptr; }, -1),
      Sm2Row("sm2_verify", "short_signature", verify, with_signature, [](Args& a) { a.text2_len = 80; }, -1),
  };
}

// Adds nothing to the fixture but the Row parameter, so the three tables below can share one test
// body.
class BadArguments : public ::testing::TestWithParam<Row> {};

TEST_P(BadArguments, GiveDocumentedResultAndLeaveAreaAlone) {
  const Row& row = GetParam();
  // Both areas are made for every row, even when the function takes one or gets a null pointer, so
  // the checks below need no special cases.
  Area area(row.args.capacity), area2(row.args.capacity2);
  const Areas areas{row.args.null_out ? nullptr : area.out(), row.args.null_len ? nullptr : area.len_ptr(),
                    row.args.null_out2 ? nullptr : area2.out(), row.args.null_len2 ? nullptr : area2.len_ptr()};
  EXPECT_EQ(row.call(row.args, areas), row.expected);
  for (const Area* a : {&area, &area2}) {
    EXPECT_TRUE(a->Untouched());
    EXPECT_TRUE(a->GuardIntact());
  }
  // The length still has to be the capacity: a refused call must not report a needed size through
  // it.
  EXPECT_EQ(area.len, row.args.capacity);
  EXPECT_EQ(area2.len, row.args.capacity2);
}

// The last argument names each test after its row instead of its index, so a failure shows
// function and fault, as in encode_key_null_iv's pattern of name, underscore, fault:
// encode_key_null_key.
INSTANTIATE_TEST_SUITE_P(Symmetric, BadArguments, ::testing::ValuesIn(SymmetricRows()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Digests, BadArguments, ::testing::ValuesIn(DigestRows()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Sm2, BadArguments, ::testing::ValuesIn(Sm2Rows()),
                         [](const auto& info) { return info.param.name; });

// Without an area the version text still reports its length, so a caller can size one.
TEST(InfoArguments, NullAreaReportsLengthOnly) {
  // Starts at 0 to show that the capacity is not checked when there is no area. The 69 is tied to
  // the current version text and has to change with its length.
  uint32_t len = 0;
  EXPECT_EQ(vt_sdkcore_info(nullptr, &len), 0);
  EXPECT_EQ(len, 69u);
}

}  // namespace
