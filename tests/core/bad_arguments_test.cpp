// One table of bad arguments per exported function: each row spoils one argument of a valid
// call and expects the specified result with the caller's area and *len left as they were.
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
constexpr char kSealed[] = "lRgM5vWFDjghjxjrcxaYQQ==";

// The arguments of a valid call; a row spoils one of them.
struct Args {
  const unsigned char* key = kKey;
  uint32_t key_len = 16;
  const unsigned char* iv = kIv;
  uint32_t iv_len = 16;
  const char* in = kText;
  uint32_t n = 20;
  bool null_out = false;
  bool null_len = false;
  uint32_t capacity = 200;
};

using Call = int32_t (*)(const Args& a, char* out, uint32_t* len);

struct Function {
  const char* name;
  Call call;
  bool has_key;
  bool has_iv;
  bool opener;
  int32_t zero_capacity_result;
};

struct Row {
  std::string name;
  Call call;
  Args args;
  int32_t expected;
};

std::vector<Function> SymmetricCodecs() {
  return {
      {"encode_sm_content", [](const Args& a, char* o, uint32_t* l) { return vt_sdkcore_encode_sm_content(a.in, a.n, o, l); }, false, false, false, 4097},
      {"decode_sm_content", [](const Args& a, char* o, uint32_t* l) { return vt_sdkcore_decode_sm_content(a.in, a.n, o, l); }, false, false, true, 4097},
      {"encode_aes_content", [](const Args& a, char* o, uint32_t* l) { return vt_sdkcore_encode_aes_content(a.in, a.n, o, l); }, false, false, false, 4097},
      {"decode_aes_content", [](const Args& a, char* o, uint32_t* l) { return vt_sdkcore_decode_aes_content(a.in, a.n, o, l); }, false, false, true, 4097},
      {"decode", [](const Args& a, char* o, uint32_t* l) { return vt_sdkcore_decode(a.in, a.n, o, l); }, false, false, true, 4097},
      {"encode_key", [](const Args& a, char* o, uint32_t* l) { return vt_sdkcore_encode_key(a.in, a.n, a.key, a.key_len, o, l); }, true, false, false, 4097},
      {"decode_key", [](const Args& a, char* o, uint32_t* l) { return vt_sdkcore_decode_key(a.in, a.n, a.key, a.key_len, o, l); }, true, false, true, 4097},
      {"encode_sm4key", [](const Args& a, char* o, uint32_t* l) { return vt_sdkcore_encode_sm4key(a.in, a.n, a.key, a.key_len, o, l); }, true, false, false, 4097},
      {"decode_sm4key", [](const Args& a, char* o, uint32_t* l) { return vt_sdkcore_decode_sm4key(a.in, a.n, a.key, a.key_len, o, l); }, true, false, true, 4097},
      {"sm4_ecb_encrypt", [](const Args& a, char* o, uint32_t* l) { return vt_sdkcore_sm4_ecb_encrypt(a.key, a.key_len, a.in, a.n, o, l); }, true, false, false, 4097},
      {"sm4_ecb_decrypt", [](const Args& a, char* o, uint32_t* l) { return vt_sdkcore_sm4_ecb_decrypt(a.key, a.key_len, a.in, a.n, o, l); }, true, false, true, 4097},
      {"aes_ecb_encrypt", [](const Args& a, char* o, uint32_t* l) { return vt_sdkcore_aes_ecb_encrypt(a.key, a.key_len, a.in, a.n, o, l); }, true, false, false, 4097},
      {"aes_ecb_decrypt", [](const Args& a, char* o, uint32_t* l) { return vt_sdkcore_aes_ecb_decrypt(a.key, a.key_len, a.in, a.n, o, l); }, true, false, true, 4097},
      {"sm4_cbc_encrypt", [](const Args& a, char* o, uint32_t* l) { return vt_sdkcore_sm4_cbc_encrypt(a.key, a.key_len, a.iv, a.iv_len, a.in, a.n, o, l); }, true, true, false, 4097},
      {"sm4_cbc_decrypt", [](const Args& a, char* o, uint32_t* l) { return vt_sdkcore_sm4_cbc_decrypt(a.key, a.key_len, a.iv, a.iv_len, a.in, a.n, o, l); }, true, true, true, -1},
      {"aes_cbc_encrypt", [](const Args& a, char* o, uint32_t* l) { return vt_sdkcore_aes_cbc_encrypt(a.key, a.key_len, a.iv, a.iv_len, a.in, a.n, o, l); }, true, true, false, 4097},
      {"aes_cbc_decrypt", [](const Args& a, char* o, uint32_t* l) { return vt_sdkcore_aes_cbc_decrypt(a.key, a.key_len, a.iv, a.iv_len, a.in, a.n, o, l); }, true, true, true, -1},
  };
}

template <typename Spoil>
Row Spoiled(const Function& f, const std::string& what, Spoil spoil, int32_t expected) {
  Args args;
  if (f.opener) {
    args.in = kSealed;
    args.n = sizeof(kSealed) - 1;
  }
  spoil(args);
  return {std::string(f.name) + "_" + what, f.call, args, expected};
}

std::vector<Row> SymmetricRows() {
  std::vector<Row> rows;
  for (const auto& f : SymmetricCodecs()) {
    rows.push_back(Spoiled(f, "null_input", [](Args& a) { a.in = nullptr; }, 4097));
    rows.push_back(Spoiled(f, "empty_input", [](Args& a) { a.n = 0; }, 4097));
    rows.push_back(Spoiled(f, "null_out", [](Args& a) { a.null_out = true; }, 4097));
    rows.push_back(Spoiled(f, "null_len", [](Args& a) { a.null_len = true; }, 4097));
    rows.push_back(Spoiled(f, "zero_capacity", [](Args& a) { a.capacity = 0; }, f.zero_capacity_result));
    if (f.opener) {
      rows.push_back(Spoiled(f, "capacity_below_input", [](Args& a) { a.capacity = a.n - 1; }, -1));
    } else {
      rows.push_back(Spoiled(f, "capacity_below_sealed", [](Args& a) { a.capacity = 43; }, -1));
    }
    if (f.has_key) {
      rows.push_back(Spoiled(f, "null_key", [](Args& a) { a.key = nullptr; }, 4097));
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

std::vector<Row> DigestRows() {
  const Function digests[] = {
      {"message_digest", [](const Args& a, char* o, uint32_t* l) { return vt_sdkcore_message_digest(a.in, a.n, o, l); }, false, false, false, -1},
      {"message_digest_sha256", [](const Args& a, char* o, uint32_t* l) { return vt_sdkcore_message_digest_sha256(a.in, a.n, o, l); }, false, false, false, -1},
  };
  std::vector<Row> rows;
  for (const auto& f : digests) {
    rows.push_back(Spoiled(f, "null_input", [](Args& a) { a.in = nullptr; }, -1));
    rows.push_back(Spoiled(f, "null_out", [](Args& a) { a.null_out = true; }, -1));
    rows.push_back(Spoiled(f, "null_len", [](Args& a) { a.null_len = true; }, -1));
    rows.push_back(Spoiled(f, "zero_capacity", [](Args& a) { a.capacity = 0; }, -1));
    rows.push_back(Spoiled(f, "capacity_64", [](Args& a) { a.capacity = 64; }, -1));
  }
  const Function info{"info", [](const Args&, char* o, uint32_t* l) { return vt_sdkcore_info(o, l); }, false, false, false, 0};
  rows.push_back(Spoiled(info, "null_len", [](Args& a) { a.null_len = true; }, -1));
  return rows;
}

class BadArguments : public ::testing::TestWithParam<Row> {};

TEST_P(BadArguments, GiveSpecifiedResultAndLeaveAreaAlone) {
  const Row& row = GetParam();
  Area area(row.args.capacity);
  const int32_t rc = row.call(row.args, row.args.null_out ? nullptr : area.out(),
                              row.args.null_len ? nullptr : area.len_ptr());
  EXPECT_EQ(rc, row.expected);
  EXPECT_TRUE(area.Untouched());
  EXPECT_TRUE(area.GuardIntact());
  EXPECT_EQ(area.len, row.args.capacity);
}

INSTANTIATE_TEST_SUITE_P(Symmetric, BadArguments, ::testing::ValuesIn(SymmetricRows()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Digests, BadArguments, ::testing::ValuesIn(DigestRows()),
                         [](const auto& info) { return info.param.name; });

// Without an area the version text still reports its length, so a caller can size one.
TEST(InfoArguments, NullAreaReportsLengthOnly) {
  uint32_t len = 0;
  EXPECT_EQ(vt_sdkcore_info(nullptr, &len), 0);
  EXPECT_EQ(len, 69u);
}

}  // namespace
