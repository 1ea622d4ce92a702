// Sealed text through the exported functions: lengths, round trips, markers, built-in keys,
// the vector codecs, garbage input and concurrent use.
#include <gtest/gtest.h>
#include <veltor/veltor_settings.h>

#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base64.h"
#include "codec_test_util.h"
#include "sdkcore.h"
#include "veltor_sdkcore_common.h"
#include "veltor_sdkcore_runtime.h"

namespace {

using codec_test::Area;
using codec_test::kIv;
using codec_test::kKey;

// Every sealer and its opener, reduced to (in, n, out, len).
using Codec = std::function<int32_t(const char*, uint32_t, char*, uint32_t*)>;

// Runs one set of tests over a table of codecs, each reduced to the same call shape so that keys
// and vectors stay hidden inside the table. A call goes through an Area, a buffer whose length
// field holds the capacity on entry and the result's length on return. CallWithArea adds the
// checks on the buffer's edges, and Seal and Open build on it for calls that must succeed. Further
// tests pin down fixed reference texts, the built-in keys, the vector codecs, parallel use, the
// info text and the text digests.
struct CodecPair {
  const char* name;
  Codec seal;
  Codec open;
  const char* own_marker;
  const char* other_marker;
};

// The names do more than label a row: CodecNamed looks codecs up by them, tests pick out the
// vector codecs by the word "vector" in them, and they become test names, which allow letters,
// digits and underscores. The markers follow the cipher, so an AES row has the SM4 marker as its
// other one.
std::vector<CodecPair> AllCodecs() {
  return {
      {"sm_content", vt_sdkcore_encode_sm_content, vt_sdkcore_decode_sm_content, "__&SM&__", "__&AE&__"},
      {"aes_content", vt_sdkcore_encode_aes_content, vt_sdkcore_decode_aes_content, "__&AE&__", "__&SM&__"},
      {"general_aes", vt_encode, vt_sdkcore_decode, "__&AE&__", "__&SM&__"},
      {"general_sm4", vt_encode_sm4, vt_decode_sm4, "__&SM&__", "__&AE&__"},
      {"config", vt_encode_config, vt_decode_config, "__&AE&__", "__&SM&__"},
      {"aes_key",
       [](const char* in, uint32_t n, char* out, uint32_t* len) { return vt_sdkcore_encode_key(in, n, kKey, 16, out, len); },
       [](const char* in, uint32_t n, char* out, uint32_t* len) { return vt_sdkcore_decode_key(in, n, kKey, 16, out, len); },
       "__&AE&__", "__&SM&__"},
      {"sm4_key",
       [](const char* in, uint32_t n, char* out, uint32_t* len) { return vt_sdkcore_encode_sm4key(in, n, kKey, 16, out, len); },
       [](const char* in, uint32_t n, char* out, uint32_t* len) { return vt_sdkcore_decode_sm4key(in, n, kKey, 16, out, len); },
       "__&SM&__", "__&AE&__"},
      {"aes_ecb",
       [](const char* in, uint32_t n, char* out, uint32_t* len) { return vt_sdkcore_aes_ecb_encrypt(kKey, 16, in, n, out, len); },
       [](const char* in, uint32_t n, char* out, uint32_t* len) { return vt_sdkcore_aes_ecb_decrypt(kKey, 16, in, n, out, len); },
       "__&AE&__", "__&SM&__"},
      {"sm4_ecb",
       [](const char* in, uint32_t n, char* out, uint32_t* len) { return vt_sdkcore_sm4_ecb_encrypt(kKey, 16, in, n, out, len); },
       [](const char* in, uint32_t n, char* out, uint32_t* len) { return vt_sdkcore_sm4_ecb_decrypt(kKey, 16, in, n, out, len); },
       "__&SM&__", "__&AE&__"},
      {"sm4_vector",
       [](const char* in, uint32_t n, char* out, uint32_t* len) { return vt_sdkcore_sm4_cbc_encrypt(kKey, 16, kIv, 16, in, n, out, len); },
       [](const char* in, uint32_t n, char* out, uint32_t* len) { return vt_sdkcore_sm4_cbc_decrypt(kKey, 16, kIv, 16, in, n, out, len); },
       "__&SM&__", "__&AE&__"},
      {"aes_vector",
       [](const char* in, uint32_t n, char* out, uint32_t* len) { return vt_sdkcore_aes_cbc_encrypt(kKey, 16, kIv, 16, in, n, out, len); },
       [](const char* in, uint32_t n, char* out, uint32_t* len) { return vt_sdkcore_aes_cbc_decrypt(kKey, 16, kIv, 16, in, n, out, len); },
       "__&AE&__", "__&SM&__"},
  };
}

// Result and text of one call with an area of the given capacity.
struct Outcome {
  int32_t rc;
  std::string text;
};

// The guard is checked even when the call fails, since a failing call must not write past the
// capacity either. The state of the rest of the area is checked on success alone.
Outcome CallWithArea(const Codec& codec, const std::string& in, uint32_t capacity) {
  Area area(capacity);
  const int32_t rc = codec(in.data(), static_cast<uint32_t>(in.size()), area.out(), area.len_ptr());
  EXPECT_TRUE(area.GuardIntact()) << "wrote past the capacity";
  if (rc == 0) {
    EXPECT_TRUE(area.ClearedAfterResult());
  }
  // On failure the text stays empty, so callers look at rc before they trust it.
  return {rc, rc == 0 ? area.Result() : std::string()};
}

std::string Seal(const Codec& seal, const std::string& text) {
  // Generous on purpose: sealing adds at most 16 bytes and Base64 a third, so capacity plays no
  // part here. The tight sizes have a test of their own.
  const auto outcome = CallWithArea(seal, text, static_cast<uint32_t>(6 * text.size() + 100));
  EXPECT_EQ(outcome.rc, 0);
  return outcome.text;
}

std::string Open(const Codec& open, const std::string& sealed) {
  // The opener demands room for its input rather than for the text it yields, so the capacity is
  // derived from the sealed length.
  const auto outcome = CallWithArea(open, sealed, static_cast<uint32_t>(sealed.size() + 100));
  EXPECT_EQ(outcome.rc, 0);
  return outcome.text;
}

const CodecPair& CodecNamed(const std::string& name) {
  // Built once and kept, so the returned reference stays valid after the call.
  static const std::vector<CodecPair> codecs = AllCodecs();
  for (const auto& codec : codecs) {
    if (name == codec.name) return codec;
  }
  // An unknown name fails the calling test by an exception instead of quietly testing some other
  // codec.
  throw std::invalid_argument(name);
}

class EveryCodec : public ::testing::TestWithParam<CodecPair> {};

// The text grows to the next multiple of 16 above its length and then by Base64. 15 bytes become
// 16 and 24 characters, 16 become 32 and 44, and 100 become 112 and 152.
TEST_P(EveryCodec, SealedLengthFollowsNextBlockAbove) {
  const std::pair<size_t, size_t> lengths[] = {{1, 24}, {5, 24}, {15, 24}, {16, 44},
                                               {31, 44}, {32, 64}, {100, 152}};
  for (const auto& [n, sealed_length] : lengths) {
    EXPECT_EQ(Seal(GetParam().seal, std::string(n, 'x')).size(), sealed_length) << "n = " << n;
  }
  // 16 bytes leave one over after groups of three, hence two filling characters at position 22.
  // The 32 bytes of the next line leave two over, hence a single one at position 43.
  EXPECT_EQ(Seal(GetParam().seal, "hello").substr(22), "==");
  EXPECT_EQ(Seal(GetParam().seal, std::string(16, 'x')).substr(43), "=");
}

TEST_P(EveryCodec, RoundTripsEveryLengthAndNonAsciiText) {
  // Mixes ASCII with characters of two, three and four UTF-8 bytes, so the cuts below fall inside
  // characters of different widths.
  const std::string source = "VelTor \xE5\xB0\x8F\xE7\xA8\x8B\xE5\xBA\x8F {\"k\":[1,2]} \xC3\xA9\xF0\x9F\x98\x80";
  // Sealing nothing is refused as a bad argument, which is why the loop starts at 1.
  EXPECT_EQ(CallWithArea(GetParam().seal, "", 100).rc, VT_SDKCORE_BAD_ARGUMENT);
  for (size_t n = 1; n <= 100; ++n) {
    std::string text;
    while (text.size() < n) text += source;
    text.resize(n);
    // A cut inside a multi-byte character is not UTF-8; the vector codecs would rightly
    // answer such text with an empty result, so keep whole characters for them.
    if (std::string(GetParam().name).find("vector") != std::string::npos) {
      while (!text.empty() && (static_cast<uint8_t>(text.back()) & 0x80)) text.pop_back();
    }
    // A guard for the loop above. The source begins with ASCII letters, so that loop stops before
    // the text runs out.
    if (text.empty()) continue;
    EXPECT_EQ(Open(GetParam().open, Seal(GetParam().seal, text)), text) << "n = " << n;
  }
}

TEST_P(EveryCodec, OwnMarkerIsDroppedAndOtherMarkerRefused) {
  const std::string sealed = Seal(GetParam().seal, "marked text");
  EXPECT_EQ(Open(GetParam().open, GetParam().own_marker + sealed), "marked text");

  // Called directly, because a refusal has to leave both the buffer and the length field as they
  // were. The length still reads 200, the capacity that went in.
  Area area(200);
  const std::string other = GetParam().other_marker + sealed;
  EXPECT_EQ(GetParam().open(other.data(), static_cast<uint32_t>(other.size()), area.out(), area.len_ptr()),
            VT_SDKCORE_REFUSED);
  EXPECT_TRUE(area.Untouched());
  EXPECT_EQ(area.len, 200u);

  // The marker alone opens to an empty text.
  Area empty(20);
  // The marker is 8 characters long, so the opener is left with no sealed text at all. It reports
  // success with length 0 and clears the whole area.
  EXPECT_EQ(GetParam().open(GetParam().own_marker, 8, empty.out(), empty.len_ptr()), 0);
  EXPECT_EQ(empty.len, 0u);
  EXPECT_EQ(empty.Whole(), std::string(20, '\0'));
}

TEST_P(EveryCodec, OpenerSkipsBlanksAndStopsAtFilling) {
  const std::string sealed = Seal(GetParam().seal, "0123456789abcdefXYZ");  // 44 characters
  std::string broken = sealed;
  // The later position is filled first, so position 10 still refers to the unbroken text. The
  // blanks land inside groups of four, where the decoder must carry its state across them.
  broken.insert(30, "\r\n");
  broken.insert(10, " \t");
  EXPECT_EQ(Open(GetParam().open, broken), "0123456789abcdefXYZ");
  // The appended characters include valid Base64 letters, so they would change the result if
  // decoding went on behind the filling.
  EXPECT_EQ(Open(GetParam().open, sealed + "ignored+after/filling"), "0123456789abcdefXYZ");
}

TEST_P(EveryCodec, TextComesBackCutAtItsFirstZeroByte) {
  // The length is given as 7 because the literal would otherwise end at its zero byte. Padding
  // consists of zeros and no length is stored, so the opener can't tell such a byte from padding
  // and drops what follows it.
  EXPECT_EQ(Open(GetParam().open, Seal(GetParam().seal, std::string("abc\0def", 7))), "abc");
}

TEST_P(EveryCodec, CapacityMustHoldSealedTextAndOpenerInput) {
  const std::string text(20, 't');  // seals to 44 characters
  // One less than needed. The sealer must notice this before it writes: the area stays untouched
  // and the length keeps 43.
  Area short_area(43);
  EXPECT_EQ(GetParam().seal(text.data(), 20, short_area.out(), short_area.len_ptr()), VT_SDKCORE_FAILURE);
  EXPECT_TRUE(short_area.Untouched());
  EXPECT_EQ(short_area.len, 43u);

  // Exactly the sealed length is enough, so the sealer needs no extra byte for a terminator.
  Area exact(44);
  ASSERT_EQ(GetParam().seal(text.data(), 20, exact.out(), exact.len_ptr()), 0);
  EXPECT_EQ(exact.len, 44u);
  EXPECT_TRUE(exact.GuardIntact());
  const std::string sealed = exact.Result();

  // The text has just 20 bytes and would fit in 43, but the opener compares the capacity with its
  // input of 44 characters.
  Area open_short(43);
  EXPECT_EQ(GetParam().open(sealed.data(), 44, open_short.out(), open_short.len_ptr()), VT_SDKCORE_FAILURE);
  EXPECT_TRUE(open_short.Untouched());
  Area open_exact(44);
  EXPECT_EQ(GetParam().open(sealed.data(), 44, open_exact.out(), open_exact.len_ptr()), 0);
  EXPECT_EQ(open_exact.Result(), text);
}

// Input that is not sealed text opens to some text or nothing, never to an error or a crash.
TEST_P(EveryCodec, GarbageOpensWithoutFailure) {
  // A fixed seed local to the test, so the garbage for a codec doesn't depend on which tests ran
  // before it.
  std::mt19937 gen(7);
  for (int round = 0; round < 300; ++round) {
    std::string garbage(1 + gen() % 200, '\0');
    // Odd rounds take arbitrary bytes. Even rounds draw from 12 characters around the Base64
    // alphabet, filling and a line break among them, so that more of the input gets past the
    // decoder and reaches the cipher.
    for (auto& c : garbage) c = static_cast<char>(round % 2 ? gen() : "AZaz09+/=\n-_"[gen() % 12]);
    // Text that happens to start with the other cipher's marker would rightly be refused, so it is
    // left out.
    if (garbage.compare(0, 8, GetParam().other_marker) == 0) continue;
    Area area(static_cast<uint32_t>(garbage.size()));
    ASSERT_EQ(GetParam().open(garbage.data(), static_cast<uint32_t>(garbage.size()), area.out(), area.len_ptr()), 0);
    ASSERT_TRUE(area.GuardIntact());
    // Base64 makes at most three bytes of four characters, so the result is shorter than its
    // input. A single character opens to nothing.
    ASSERT_LT(area.len, garbage.size());
    ASSERT_EQ(area.Result().find('\0'), std::string::npos);
    ASSERT_TRUE(area.ClearedAfterResult());
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, EveryCodec, ::testing::ValuesIn(AllCodecs()),
                         [](const auto& info) { return std::string(info.param.name); });

// Reference sealed texts computed with an independent tool (zero padding, ECB, Base64).
TEST(SealedText, MatchesReferenceTexts) {
  // Pairs a sealer with a text and its expected sealed form. These fixed values catch a change
  // made alike in sealer and opener, which a round trip can't see.
  struct Reference {
    Codec seal;
    std::string text;
    std::string sealed;
  };
  auto by_name = [](const std::string& name) { return CodecNamed(name).seal; };
  // "hello" fills one padded block. The 16-character text needs a second block made of zeros
  // alone, so both padding cases are pinned.
  const Reference references[] = {
      {by_name("sm4_ecb"), "hello", "lRgM5vWFDjghjxjrcxaYQQ=="},
      {by_name("sm4_key"), "0123456789abcdef", "5oh7d9urtXL/oH/tdUixkiZ39GsJwSLMl1UzEFvUoio="},
      {by_name("aes_ecb"), "hello", "GyshwtFHV5VxBl4OnQwu1Q=="},
      {by_name("aes_key"), "0123456789abcdef", "3ChyDyZidoRjY/RaFLxWgJLKQoQkGOU7Q+SoJexbXdp="},
      {by_name("sm4_vector"), "hello", "sfuGxnFv3ELJYkyW8rw44w=="},
      {by_name("aes_vector"), "hello", "oQKeDJCC9a5rjH/9YK0kCw=="},
      {by_name("sm4_vector"), "0123456789abcdef", "nRk8Q/3JrES0DCdinqnfDAaYnGE9pmitKo33guGo+Wo="},
      {by_name("aes_vector"), "0123456789abcdef", "xx+8Qs34WxXGmT0QqunBXFp5YjxevPoD3xdVdDgqSh4="},
  };
  for (const auto& ref : references) EXPECT_EQ(Seal(ref.seal, ref.text), ref.sealed) << ref.text;
}

TEST(BuiltInKeys, BuilderReversesThenSwapsWordPairs) {
  uint8_t key[17];
  // A filler other than zero, so that the check of key[16] shows the builder wrote the terminator
  // itself.
  std::fill(std::begin(key), std::end(key), 0xEE);
  EXPECT_EQ(vt_core_build_key("0123456789abcdef", key), 0);
  // Reversed, the text is fedc ba98 7654 3210 in words of four bytes. Swapping the first word with
  // the second and the third with the fourth gives ba98 fedc 3210 7654.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 16), "ba98fedc32107654");
  EXPECT_EQ(key[16], 0);
}

// Each built-in-key codec is the caller's-key codec under the key built from its setting.
TEST(BuiltInKeys, CodecsUseTheKeyBuiltFromTheirSetting) {
  namespace settings = com::quandrel::veltor::settings;
  struct Case {
    const char* stored;
    Codec builtin_seal;
    bool sm4;
  };
  // The content and the general setting each serve both ciphers, while the config setting is used
  // with AES alone.
  const Case cases[] = {{settings::kContentKey, vt_sdkcore_encode_sm_content, true},
                        {settings::kContentKey, vt_sdkcore_encode_aes_content, false},
                        {settings::kGeneralKey, vt_encode, false},
                        {settings::kGeneralKey, vt_encode_sm4, true},
                        {settings::kConfigKey, vt_encode_config, false}};
  const std::string text = "{\"type\":\"init\",\"data\":{}}";
  for (const auto& c : cases) {
    // 17 bytes, because the builder writes a terminator behind the 16 key bytes. The codecs are
    // told 16.
    uint8_t key[17];
    vt_core_build_key(c.stored, key);
    Codec with_key = [&](const char* in, uint32_t n, char* out, uint32_t* len) {
      return c.sm4 ? vt_sdkcore_encode_sm4key(in, n, key, 16, out, len)
                   : vt_sdkcore_encode_key(in, n, key, 16, out, len);
    };
    // Comparing sealed texts is enough because the same key and text give the same sealed text. A
    // codec that read another setting would differ here.
    EXPECT_EQ(Seal(c.builtin_seal, text), Seal(with_key, text));
  }
}

TEST(SealedText, OtherCipherOrKeyOpensToSomethingWithoutError) {
  const std::string sealed = Seal(vt_sdkcore_encode_sm_content, "{\"type\":\"init\"}");
  const auto as_aes = CallWithArea(vt_sdkcore_decode_aes_content, sealed, 100);
  EXPECT_EQ(as_aes.rc, 0);
  // Sealed text carries no check value, so a wrong cipher shows up as a wrong text and not as an
  // error. Callers must examine what they get.
  EXPECT_NE(as_aes.text, "{\"type\":\"init\"}");
}

TEST(SealedText, ShortInputIsNeverTakenAsMarker) {
  // Seven characters, one short of the marker. A comparison cut to the input's length would take
  // them for the AES marker, and this SM4 opener would refuse. They are read as sealed text
  // instead.
  const auto outcome = CallWithArea(vt_sdkcore_decode_sm_content, "__&AE&_", 10);
  EXPECT_EQ(outcome.rc, 0);
}

TEST(VectorCodec, ZeroVectorEqualsPlainSealedText) {
  // XOR with zeros leaves a block as it is, so the vector codec must fall back to plain ECB.
  const unsigned char zero[16] = {};
  // The 40 bytes are padded to 48, three blocks. One block would prove little, since standard CBC
  // with a zero vector equals ECB in its first block and departs from it in the second.
  const std::string text = "zero vector, forty bytes of plain text..";
  for (bool sm4 : {true, false}) {
    Codec vector_seal = [&](const char* in, uint32_t n, char* out, uint32_t* len) {
      return sm4 ? vt_sdkcore_sm4_cbc_encrypt(kKey, 16, zero, 16, in, n, out, len)
                 : vt_sdkcore_aes_cbc_encrypt(kKey, 16, zero, 16, in, n, out, len);
    };
    Codec plain_seal = [&](const char* in, uint32_t n, char* out, uint32_t* len) {
      return sm4 ? vt_sdkcore_sm4_ecb_encrypt(kKey, 16, in, n, out, len)
                 : vt_sdkcore_aes_ecb_encrypt(kKey, 16, in, n, out, len);
    };
    EXPECT_EQ(Seal(vector_seal, text), Seal(plain_seal, text));
  }
}

// The vector is applied to each block afresh: equal plain blocks give equal cipher blocks.
TEST(VectorCodec, EqualBlocksStayEqualBecauseBlocksAreNotChained) {
  for (const auto& codec : AllCodecs()) {
    if (std::string(codec.name).find("vector") == std::string::npos) continue;
    const std::string sealed = Seal(codec.seal, "0123456789abcdef0123456789abcdef");
    const auto bytes = vt_base64_decode(sealed.data(), sealed.size());
    // The 32 characters fill two blocks and padding adds a third one of zeros. The comparison
    // below takes the first two, which hold the same plain text.
    ASSERT_EQ(bytes.size(), 48u);
    // Under standard CBC the second block would be mixed with the first cipher block and come out
    // different. The chained functions are a separate set, and sealed text in this format can't be
    // opened with them.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 16, bytes.begin() + 16)) << codec.name;
  }
}

TEST(VectorCodec, UnmarkedTextThatIsNotUtf8OpensEmptyButMarkedTextOpens) {
  const std::string text = "\xFF\xFE not UTF-8";
  Area sealed_area(100);
  ASSERT_EQ(vt_sdkcore_sm4_cbc_encrypt(kKey, 16, kIv, 16, text.data(), 14, sealed_area.out(), sealed_area.len_ptr()), 0);
  const std::string sealed = sealed_area.Result();
  // Same cipher text, key and vector as the unmarked case, so the marker alone accounts for the
  // different outcome.
  const std::string marked = "__&SM&__" + sealed;

  struct Case {
    const std::string* input;
    const unsigned char* iv;
    std::string expected;
  };
  // The unmarked input still returns 0, so a caller sees a success with an empty text. With the
  // marker in front the UTF-8 test is passed over and the bytes come out as sealed.
  const Case cases[] = {{&sealed, kIv, ""}, {&marked, kIv, text}};
  for (const auto& c : cases) {
    Area area(200);
    ASSERT_EQ(vt_sdkcore_sm4_cbc_decrypt(kKey, 16, c.iv, 16, c.input->data(), static_cast<uint32_t>(c.input->size()),
                                         area.out(), area.len_ptr()), 0);
    EXPECT_EQ(area.Result(), c.expected);
    EXPECT_TRUE(area.ClearedAfterResult());
  }
  // A wrong vector flips the same bits in every opened block; with the top bits flipped an
  // ordinary text fails the UTF-8 test the same way.
  unsigned char other_iv[16];
  // The vector is XORed into the opened block, so flipping its top bits flips those of the text:
  // 'p' 0x70 becomes 0xF0 and 'l' 0x6C becomes 0xEC. 0xF0 must be followed by a byte from 0x80 to
  // 0xBF, so this is not UTF-8.
  for (int i = 0; i < 16; ++i) other_iv[i] = kIv[i] ^ 0x80;
  const std::string good = Seal(CodecNamed("sm4_vector").seal, "plain ASCII text");
  Area area(100);
  ASSERT_EQ(vt_sdkcore_sm4_cbc_decrypt(kKey, 16, other_iv, 16, good.data(), static_cast<uint32_t>(good.size()),
                                       area.out(), area.len_ptr()), 0);
  EXPECT_EQ(area.len, 0u);
}

TEST(Concurrency, ParallelCallsGetSingleThreadResults) {
  // Texts, lengths and keys all differ between the two threads, so a key schedule or buffer shared
  // between calls would show up as a wrong result.
  const std::string texts[2] = {std::string(5000, 'a'), std::string(3000, 'b')};
  const unsigned char keys[2][16] = {{1}, {2}};
  std::string expected[2], got[2][50];
  auto seal = [&](int i) {
    // Room enough for the longer text: 5000 bytes are padded to 5008 and become 6680 characters.
    Area area(10000);
    vt_sdkcore_aes_ecb_encrypt(keys[i], 16, texts[i].data(), static_cast<uint32_t>(texts[i].size()), area.out(), area.len_ptr());
    return area.Result();
  };
  // Computed before a thread starts, so the expected values come from undisturbed calls.
  expected[0] = seal(0);
  expected[1] = seal(1);
  std::thread workers[2];
  for (int i = 0; i < 2; ++i) {
    // i is captured by value because the loop changes it while the thread runs. Each thread writes
    // its own row of got, so no lock is needed.
    workers[i] = std::thread([&, i] {
      for (auto& result : got[i]) result = seal(i);
    });
  }
  // Both threads must be finished before the results are read and before the captured locals go
  // away.
  for (auto& w : workers) w.join();
  for (int i = 0; i < 2; ++i) {
    for (const auto& result : got[i]) EXPECT_EQ(result, expected[i]);
  }
}

TEST(Info, TextNamesVersionArchitectureAndSystem) {
  const std::string expected = "{\"version\": \"3.36.0\",\"arch\": \"x86_64\",\"system\":\"Linux\",\"desc\":\"info\"}";
  // Keeps the number 69 used below tied to the expected text when the version changes.
  ASSERT_EQ(expected.size(), 69u);
  Area wide(512);
  EXPECT_EQ(vt_sdkcore_info(wide.out(), wide.len_ptr()), 0);
  EXPECT_EQ(wide.len, 69u);
  EXPECT_EQ(wide.Result(), expected);
  EXPECT_TRUE(wide.ClearedAfterResult());
  // The header's macros are checked beside the text, so a version change has to reach both.
  EXPECT_STREQ(__VELTOR_LIBSDKCORE_VERSION__, "3.36.0");
  EXPECT_STREQ(__VELTOR_LIBSDKCORE_SYSTEM_ARCH__, "x86_64");
  EXPECT_STREQ(__VELTOR_LIBSDKCORE_SYSTEM_NAME__, "Linux");

  Area narrow(10);
  EXPECT_EQ(vt_sdkcore_info(narrow.out(), narrow.len_ptr()), 0);
  // Too small an area is no error here: the text is cut to 9 characters plus a terminator, and the
  // length reports the full 69. A caller detects the cut by comparing that length with its
  // capacity.
  EXPECT_EQ(narrow.len, 69u);
  EXPECT_EQ(narrow.Whole(), expected.substr(0, 9) + '\0');
  EXPECT_TRUE(narrow.GuardIntact());
}

struct TextDigestCase {
  const char* name;
  Codec digest;
  std::string input;
  const char* hex;
};

class TextDigests : public ::testing::TestWithParam<TextDigestCase> {};

TEST_P(TextDigests, WriteLowerCaseHexWhenAreaHoldsSixtyFiveBytes) {
  const auto& c = GetParam();
  // 64 hex digits and a terminator need 65 bytes. With 64 the call fails and writes nothing,
  // although the digits alone would fit.
  Area too_small(64);
  EXPECT_EQ(c.digest(c.input.data(), static_cast<uint32_t>(c.input.size()), too_small.out(), too_small.len_ptr()), -1);
  EXPECT_TRUE(too_small.Untouched());
  Area area(65);
  EXPECT_EQ(c.digest(c.input.data(), static_cast<uint32_t>(c.input.size()), area.out(), area.len_ptr()), 0);
  // The reported length leaves out the terminator, which is checked separately at position 64.
  EXPECT_EQ(area.len, 64u);
  EXPECT_EQ(area.Result(), c.hex);
  EXPECT_EQ(area.Whole()[64], '\0');
}

// SM3 digests exactly n bytes, zero bytes included; SHA-256 reads text, at most n bytes.
INSTANTIATE_TEST_SUITE_P(
    Exports, TextDigests,
    ::testing::Values(
        TextDigestCase{"sm3_abc", vt_sdkcore_message_digest, "abc",
                       "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
        TextDigestCase{"sm3_empty", vt_sdkcore_message_digest, "",
                       "1ab21d8355cfa17f8e61194831e81a8f22bec8c728fefb747ed035eb5082aa2b"},
        TextDigestCase{"sha256_abc", vt_sdkcore_message_digest_sha256, "abc",
                       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        TextDigestCase{"sha256_stops_at_zero", vt_sdkcore_message_digest_sha256, std::string("abc\0def", 7),
                       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        TextDigestCase{"sha256_reads_at_most_n",
                       [](const char* in, uint32_t, char* out, uint32_t* len) {
                         // Passes 3 in place of the real length, so the reader must stop in the
                         // middle of "abcdef", where no zero byte helps it. The expected digest is
                         // therefore the one of "abc".
                         return vt_sdkcore_message_digest_sha256(in, 3, out, len);
                       },
                       "abcdef", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        TextDigestCase{"sha256_empty", vt_sdkcore_message_digest_sha256, "",
                       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextDigests, Sm3DigestsZeroBytesToo) {
  Area with_zero(65), without(65);
  // The length 4 takes in the zero byte. Were the input read as text, both calls would digest
  // "abc" and give the same result.
  ASSERT_EQ(vt_sdkcore_message_digest(std::string("abc\0", 4).data(), 4, with_zero.out(), with_zero.len_ptr()), 0);
  ASSERT_EQ(vt_sdkcore_message_digest("abc", 3, without.out(), without.len_ptr()), 0);
  EXPECT_NE(with_zero.Result(), without.Result());
}

}  // namespace
