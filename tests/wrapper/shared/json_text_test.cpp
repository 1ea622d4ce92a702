/*
 * Holds the project's JSON reader and writer to the behaviour of nlohmann's own. Reference and
 * ReferenceDump produce the expected result with the library, and SameTree compares value and type
 * down the tree; fixed lists cover known edges, and seeded random texts add more. JsonDepthWithin
 * is checked on its own. ParsePeerJsonText is checked to join that limit with parsing: text that
 * is too deep or malformed gives a discarded value, and other text gives the library's result.
 */
#include "json_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using com::quandrel::veltor::platform::DumpCompact;
using com::quandrel::veltor::platform::JsonDepthWithin;
using com::quandrel::veltor::platform::kMaxPeerJsonDepth;
using com::quandrel::veltor::platform::ParseJsonText;
using com::quandrel::veltor::platform::ParsePeerJsonText;
using nlohmann::json;

// With exceptions off, the library returns a discarded value for text that is not JSON, so a
// refusal can be compared like a value.
json Reference(const std::string& text) { return json::parse(text, nullptr, false); }

// Indent -1 means one line, false keeps non-ASCII characters unescaped, and replace turns invalid
// UTF-8 into U+FFFD instead of throwing.
std::string ReferenceDump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Equal values of equal types all the way down (1 and 1u compare equal as values, but a
// reader must give the type the full parser gives).
::testing::AssertionResult SameTree(const json& got, const json& want) {
  // Comes before the value check because nlohmann compares numbers across types. It also catches
  // one side refusing a text that the other accepts.
  if (got.type() != want.type()) {
    return ::testing::AssertionFailure() << "type " << static_cast<int>(got.type()) << " instead of "
                                         << static_cast<int>(want.type());
  }
  // Both sides refused the text. Stopping here matters, since a discarded value does not compare
  // equal even to another one.
  if (want.is_discarded()) return ::testing::AssertionSuccess();
  if (want.is_structured()) {
    // With equal sizes, finding each wanted key in got is enough: there is no room left for an
    // extra one.
    if (got.size() != want.size()) return ::testing::AssertionFailure() << "size differs";
    if (want.is_object()) {
      for (auto it = want.begin(); it != want.end(); ++it) {
        // operator[] on a const json needs the key to exist, so this test must come first.
        if (!got.contains(it.key())) return ::testing::AssertionFailure() << "missing key " << it.key();
        auto result = SameTree(got[it.key()], it.value());
        if (!result) return result << " under " << it.key();
      }
    } else {
      for (std::size_t i = 0; i < want.size(); ++i) {
        auto result = SameTree(got[i], want[i]);
        if (!result) return result << " at " << i;
      }
    }
    return ::testing::AssertionSuccess();
  }
  if (got != want) return ::testing::AssertionFailure() << ReferenceDump(got) << " instead of " << ReferenceDump(want);
  return ::testing::AssertionSuccess();
}

class ParsedLikeTheFullParser : public ::testing::TestWithParam<std::string> {};

TEST_P(ParsedLikeTheFullParser, SameValueOrSameRefusal) {
  EXPECT_TRUE(SameTree(ParseJsonText(GetParam()), Reference(GetParam()))) << GetParam();
}

// Some numbers sit on borders: 18446744073709551615 is the largest unsigned 64-bit value, one more
// no longer fits and becomes a float, as does -9223372036854775809, one below the signed minimum.
// Texts holding a NUL byte are given a length, as a string built from the bare literal would end
// at that byte.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParsedLikeTheFullParser,
    ::testing::Values(
        // Plain texts of the quick pass.
        R"({"type":"invoke_api","data":{"api_name":"echo","params":"p","callbackid":1000000}})",
        " \t\r\n{ \"a\" : [ 1 , -2 , true , false , null , { } , [ ] ] } \n", R"("just a string")", "0", "-0",
        "123456789012345678", "-123456789012345678", R"({"a":1,"a":2})", R"(["\"\\\/\b\f\n\r\t"])",
        "\"\xE4\xB8\xAD\xF0\x9F\x98\x80\xC2\xA9\x7F\"", "[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]",
        // Texts the full parser reads: escapes, fractions, long and large numbers, a BOM.
        R"(["\u00e9\ud83d\ude00"])", "1.5", "-2e3", "1E2", "1234567890123456789", "18446744073709551615",
        "18446744073709551616", "-9223372036854775809", "\xEF\xBB\xBF{\"a\":1}", std::string(200, '[') + std::string(200, ']'),
        // Texts that are not JSON.
        "", "   ", "{", "}", "[1,]", "{\"a\":1,}", "{\"a\" 1}", "{a:1}", "[01]", "[-]", "[1.]", "tru", "nul",
        "[true false]", "{\"a\":1}x", "\"unterminated", "\"bad \\x escape\"", "\"\\u12\"", "\"tab\tinside\"",
        std::string("\"nul\0inside\"", 12), std::string("[1]\0", 4), "\"\xC0\x80\"", "\"\xED\xA0\x80\"",
        "\"\xF4\x90\x80\x80\"", "\"\xE4\xB8\"", "\"\x80\"", "\"\xFF\"", "[1,2]]", "//c\n1"));

TEST(ParsedLikeTheFullParser, RandomEditsOfFrames) {
  const std::vector<std::string> seeds{
      R"({"type":"success_callback_api","appid":"vtapp1","data":{"callbackid":42,"data":"x y"}})",
      R"({"a":[1,-2,{"b":"\n\u00e9"},true,null],"c":"\xE4\xB8\xAD"})"};
  // Mixes JSON's own signs, letters of its literals and bytes at the edges of UTF-8 ranges. The
  // length 12 is needed because the second part begins with a NUL.
  const std::string alphabet = std::string("{}[]\":,\\/ \t\n-+.eE019tfnulrsax") + std::string("\0\x1F\x7F\x80\xBF\xC2\xE0\xED\xF0\xF4\xF5\xFF", 12);
  // A fixed seed makes std::mt19937 repeat the same sequence on every run, so a failure can be
  // reproduced.
  std::mt19937 random(20240611);
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[random() % seeds.size()];
    for (int edits = 1 + random() % 3; edits > 0; --edits) {
      // The position may equal the size: an insert there appends, while erasing or overwriting has
      // no byte to act on and is skipped.
      const std::size_t at = random() % (text.size() + 1);
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0:
          text.insert(at, 1, c);
          break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        default:
          if (at < text.size()) text[at] = c;
      }
    }
    // An edited text may be valid or broken; either way the two parsers must agree.
    ASSERT_TRUE(SameTree(ParseJsonText(text), Reference(text))) << text;
  }
}

struct DumpCase {
  const char* name;
  json value;
};

// Values with invalid UTF-8 cannot be printed through the library's strict writer.
void PrintTo(const DumpCase& dump_case, std::ostream* out) { *out << dump_case.name; }

class DumpedLikeTheFullWriter : public ::testing::TestWithParam<DumpCase> {};

TEST_P(DumpedLikeTheFullWriter, SameText) {
  // Compares text, not values, so key order, escapes, number format and replacement characters
  // must match byte for byte.
  EXPECT_EQ(DumpCompact(GetParam().value), ReferenceDump(GetParam().value));
}

// -9223372036854775807ll - 1 spells the smallest signed value, because 9223372036854775808 does
// not fit a signed literal before the minus is applied.
INSTANTIATE_TEST_SUITE_P(
    Values, DumpedLikeTheFullWriter,
    ::testing::Values(
        DumpCase{"Literals", json{nullptr, true, false}},
        DumpCase{"Integers", json{0, -17, 18446744073709551615ull, -9223372036854775807ll - 1}},
        DumpCase{"Floats", json{1.5, -0.0, 1e300}}, DumpCase{"EmptyObject", json::object()},
        DumpCase{"EmptyArray", json::array()}, DumpCase{"Binary", json::binary({1, 2})},
        DumpCase{"Nested", json{{"z", 1}, {"a", {1, "two", nullptr, json::array()}}, {"m", json::object()}}},
        DumpCase{"Escaped", json("quote \" backslash \\ slash / del \x7F")},
        DumpCase{"Controls", json("controls \b\f\n\r\t\x01\x1F")},
        DumpCase{"WellFormedUtf8", json("\xE4\xB8\xAD \xF0\x9F\x98\x80 \xC2\xA9 \xEF\xBF\xBF \xF4\x8F\xBF\xBF")},
        DumpCase{"IllFormedUtf8", json("overlong \xC0\x80 \xE0\x80\x80 surrogate \xED\xA0\x80 big \xF4\x90\x80\x80")},
        DumpCase{"CutSequence", json("cut \xE4\xB8")}, DumpCase{"LoneBytes", json("lone \x80 and \xFF")},
        DumpCase{"EscapedKey", json{{"key \"quoted\"\n", "v"}}}, DumpCase{"BadKey", json{{"bad key \xFF", 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DumpedLikeTheFullWriter, RandomBytesInKeysAndStrings) {
  const std::string alphabet = std::string("az \"\\/\x7F\x01\x1F\x80\xBF\xC2\xC3\xE0\xE4\xED\xEF\xF0\xF4\xF5\xFF\xA0\x9F\x8F");
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    // Mostly plain letters, so that special bytes also turn up deep inside long plain runs.
    std::string text;
    for (int length = random() % 48; length > 0; --length) {
      text += random() % 4 != 0 ? static_cast<char>('a' + random() % 26) : alphabet[random() % alphabet.size()];
    }
    // The same text serves as key and as value, so bytes that need an escape or a replacement turn
    // up in both places.
    const json value{{text, text}, {"list", {text}}};
    ASSERT_EQ(DumpCompact(value), ReferenceDump(value));
  }
}

std::string Nested(int depth, const std::string& inner = "") {
  std::string text;
  // Even levels open an array and odd ones an object, and the second loop closes them in reverse.
  // Nested(3) is [{"k":[0]}].
  for (int i = 0; i < depth; ++i) text += i % 2 == 0 ? "[" : "{\"k\":";
  text += inner.empty() ? "0" : inner;
  for (int i = depth - 1; i >= 0; --i) text += i % 2 == 0 ? "]" : "}";
  return text;
}

struct DepthCase {
  const char* name;
  std::string text;
  int limit;
  bool within;
};

class NestingDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(NestingDepth, CountsOnlyBracketsOutsideStrings) {
  EXPECT_EQ(JsonDepthWithin(GetParam().text, GetParam().limit), GetParam().within);
}

// In "]]]][[[" a count lowered by the closers would fall to -4 and end at -1, under the limit of
// 2; held at zero it reaches 3 and is refused. In the escaped backslash case the quote after the
// two backslashes does end the string, so the brackets behind it count and reach depth 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, NestingDepth,
    ::testing::Values(DepthCase{"Flat", "1", 0, true}, DepthCase{"AtTheLimit", Nested(3), 3, true},
                      DepthCase{"OneBeyond", Nested(4), 3, false},
                      DepthCase{"BracketsInAString", R"(["[[[[{{{{"])", 1, true},
                      DepthCase{"EscapedQuoteKeepsTheString", R"(["\"[[[["])", 1, true},
                      DepthCase{"EscapedBackslashEndsTheString", R"(["\\",[[]]])", 2, false},
                      DepthCase{"SiblingsDoNotAddUp", "[[],[],[],[]]", 2, true},
                      DepthCase{"StrayClosersDoNotLowerTheCount", "]]]][[[", 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A text nested far beyond the limit (the size of a frame a runtime may send) is refused
// without being built, while one at the limit parses as the full parser reads it.
TEST(PeerJson, RefusedPastTheDepthLimit) {
  EXPECT_TRUE(ParsePeerJsonText(Nested(200000)).is_discarded());
  EXPECT_TRUE(ParsePeerJsonText(Nested(kMaxPeerJsonDepth + 1)).is_discarded());
  // With one level more refused above, this shows that the limit itself is still allowed.
  const std::string deepest = Nested(kMaxPeerJsonDepth);
  EXPECT_TRUE(SameTree(ParsePeerJsonText(deepest), Reference(deepest)));
  const std::string quick = R"({"type":"init","data":{"a":[1,2]}})";
  EXPECT_TRUE(SameTree(ParsePeerJsonText(quick), Reference(quick)));
  // Unfinished text gives the same discarded result as text nested too deep, so the value alone
  // does not tell the two apart.
  EXPECT_TRUE(ParsePeerJsonText("{\"a\":").is_discarded());
}

}  // namespace
