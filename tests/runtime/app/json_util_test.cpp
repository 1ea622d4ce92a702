/*
 * Pins how JSON from outside is parsed, read, built and written. Parse turns bad or too deeply
 * nested text into null with one warning. The getters are run over one shared sample object and
 * either convert a member or give the caller's fallback, by rules that differ per target type. The
 * builders make result records and edit objects in place, leaving targets of an unsuitable type
 * alone, and Dump writes compact text.
 */
#include "domain/json_util.h"

#include <gtest/gtest.h>

#include <QtGlobal>
#include <cmath>
#include <limits>

#include "json_text.h"
#include "log_capture.h"

namespace {

namespace JsonUtil = com::quandrel::veltor::util::JsonUtil;
using Json = nlohmann::json;

TEST(JsonUtilParse, ValidTextGivesItsValue) {
  EXPECT_EQ(JsonUtil::Parse(R"({"a":[1,2]})"), Json::parse(R"({"a":[1,2]})"));
  EXPECT_EQ(JsonUtil::Parse(" 7 "), Json(7));
}

class JsonUtilParseInvalid : public ::testing::TestWithParam<const char*> {};

TEST_P(JsonUtilParseInvalid, GivesNullAndOneWarning) {
  LogCapture capture;
  EXPECT_TRUE(JsonUtil::Parse(GetParam()).is_null());
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0], "warning|is_discarded json");
}

// Strict JSON only: empty text, a second value after the first, comments, single quotes and a
// trailing comma are all refused.
INSTANTIATE_TEST_SUITE_P(Texts, JsonUtilParseInvalid,
                         ::testing::Values("", "{} {}", "1 2", "{\"a\":1 /* c */}", "// c\n{}", "{'a':1}", "[1,]"));

TEST(JsonUtilParse, NestingPastTheLimitIsRefusedBeforeParsing) {
  // Gives depth opening brackets and as many closing ones, for example [[[]]] for 3, so the text
  // is valid at any depth and only the limit can refuse it.
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(JsonUtil::Parse(nested(com::quandrel::veltor::platform::kMaxPeerJsonDepth)).is_array());
  LogCapture capture;
  EXPECT_TRUE(JsonUtil::Parse(nested(com::quandrel::veltor::platform::kMaxPeerJsonDepth + 1)).is_null());
  // Deep enough to overflow the stack of any recursive reader or writer.
  EXPECT_TRUE(JsonUtil::Parse(nested(200000)).is_null());
  // One warning for each of the two refused texts; the accepted one came before the capture began.
  EXPECT_EQ(capture.lines().size(), 2u);
  // Brackets inside strings, escaped quotes included, do not count.
  const std::string text = "[\"" + std::string(600, '[') + "\\\"{\"]";
  // The escaped quote does not end the string, so the brace after it is still text and must not
  // count as nesting.
  EXPECT_EQ(JsonUtil::Parse(text), Json::array({std::string(600, '[') + "\"{"}));
}

// Object used by the getter tables below.
const Json& Sample() {
  // Parsed once and kept for the whole run, so the returned reference stays valid. The tables find
  // members by name, so a changed value here shifts expectations in several tests.
  static const Json sample = Json::parse(R"({
    "text": "hello", "empty": "", "five": 5, "n42": "42", "n-7x": "-7x", "abc": "abc",
    "t": true, "f": false, "null": null, "arr": [1], "obj": {"k": 1},
    "f39": 3.9, "fm39": -3.9, "two5": 2.5, "zero": 0, "s1": "1", "s05": "0.5", "s0": "0",
    "strue": "true", "snan": "nan", "big": 4294967297, "hex": "0x10", "sp": "  12", "Title": "T",
    "i64": 9007199254740993, "huge": 1e300
  })");
  return sample;
}

struct IntCase {
  const char* key;
  int32_t expected;
};
class JsonUtilGetInt : public ::testing::TestWithParam<IntCase> {};
// The fallback -99 differs from any converted value in the table, so a fallback cannot pass for a
// conversion, not even for one that gives 0.
TEST_P(JsonUtilGetInt, ConvertsTolerantly) {
  EXPECT_EQ(JsonUtil::GetInt(Sample(), GetParam().key, -99), GetParam().expected) << GetParam().key;
}
// Texts are read as leading decimal digits: "-7x" gives -7, "0x10" stops at the x and gives 0, and
// "abc" gives 0 rather than the fallback. Booleans, null, arrays and objects do give the fallback.
// Fractions are cut toward zero. Of 4294967297, which is 2^32 + 1, the low 32 bits remain, giving
// 1; 1e300 gives -1, the low half of the largest 64-bit value.
INSTANTIATE_TEST_SUITE_P(
    Members, JsonUtilGetInt,
    ::testing::Values(IntCase{"n42", 42}, IntCase{"n-7x", -7}, IntCase{"abc", 0}, IntCase{"empty", 0},
                      IntCase{"t", -99}, IntCase{"null", -99}, IntCase{"arr", -99}, IntCase{"obj", -99},
                      IntCase{"f39", 3}, IntCase{"fm39", -3}, IntCase{"five", 5}, IntCase{"missing", -99},
                      IntCase{"big", 1}, IntCase{"sp", 12}, IntCase{"hex", 0}, IntCase{"title", -99},
                      IntCase{"huge", -1}));

TEST(JsonUtilGetInt64, KeepsSixtyFourBits) {
  EXPECT_EQ(JsonUtil::GetInt64(Sample(), "big", 0), 4294967297LL);
  // 9007199254740993 is 2^53 + 1, which a double cannot hold; a detour through double would give
  // ...992.
  EXPECT_EQ(JsonUtil::GetInt64(Sample(), "i64", 0), 9007199254740993LL);
  EXPECT_EQ(JsonUtil::GetInt64(Sample(), "n-7x", 0), -7);
  // A number beyond the range is held at the maximum, since a plain C++ cast of such a double is
  // undefined.
  EXPECT_EQ(JsonUtil::GetInt64(Sample(), "huge", 0), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(JsonUtil::GetInt64(Sample(), "t", 8), 8);
}

// Where a conversion is expected, the fallback is its opposite, so returning the fallback by
// mistake fails the row.
struct BoolCase {
  const char* key;
  bool fallback;
  bool expected;
};
class JsonUtilGetBool : public ::testing::TestWithParam<BoolCase> {};
TEST_P(JsonUtilGetBool, ReadsFlagsNumbersAndNumberTexts) {
  EXPECT_EQ(JsonUtil::GetBool(Sample(), GetParam().key, GetParam().fallback), GetParam().expected) << GetParam().key;
}
// Texts are judged as numbers, not as words: "0.5" and "nan" are not zero and give true, while
// "true" reads as 0 and gives false, like the empty text. Null, an array and a missing member give
// the fallback.
INSTANTIATE_TEST_SUITE_P(
    Members, JsonUtilGetBool,
    ::testing::Values(BoolCase{"t", false, true}, BoolCase{"f", true, false}, BoolCase{"five", false, true},
                      BoolCase{"two5", false, true}, BoolCase{"zero", true, false}, BoolCase{"s1", false, true},
                      BoolCase{"s05", false, true}, BoolCase{"s0", true, false}, BoolCase{"strue", true, false},
                      BoolCase{"empty", true, false}, BoolCase{"snan", false, true}, BoolCase{"null", true, true},
                      BoolCase{"arr", true, true}, BoolCase{"missing", true, true}));

TEST(JsonUtilGetDouble, ReadsNumbersAndNumberTexts) {
  EXPECT_DOUBLE_EQ(JsonUtil::GetDouble(Sample(), "two5", 0), 2.5);
  EXPECT_DOUBLE_EQ(JsonUtil::GetDouble(Sample(), "s05", 0), 0.5);
  // Hexadecimal text is understood here, unlike in GetInt, which gives 0 for the same member.
  EXPECT_DOUBLE_EQ(JsonUtil::GetDouble(Sample(), "hex", 0), 16.0);
  // Text without a number gives 0 and not the fallback 9; the boolean below does give the
  // fallback.
  EXPECT_DOUBLE_EQ(JsonUtil::GetDouble(Sample(), "abc", 9), 0.0);
  EXPECT_TRUE(std::isnan(JsonUtil::GetDouble(Sample(), "snan", 0)));
  EXPECT_DOUBLE_EQ(JsonUtil::GetDouble(Sample(), "t", 9), 9.0);
}

TEST(JsonUtilStrings, TextFormsAndFallbacks) {
  EXPECT_EQ(JsonUtil::GetStdString(Sample(), "text"), "hello");
  // A number is not turned into text; it counts as having no text.
  EXPECT_EQ(JsonUtil::GetStdString(Sample(), "five"), "");
  EXPECT_EQ(JsonUtil::GetStdString(Sample(), "missing"), "");
  EXPECT_EQ(JsonUtil::GetStdString(Sample(), "empty"), "");
  // With a fallback given, an empty text is treated like a missing one, so a caller cannot tell
  // the two apart.
  EXPECT_EQ(JsonUtil::GetStdString(Sample(), "empty", "fb"), "fb");
  EXPECT_EQ(JsonUtil::GetStdString(Sample(), "five", "fb"), "fb");
  EXPECT_EQ(JsonUtil::GetStdString(Sample(), "text", "fb"), "hello");
  EXPECT_EQ(JsonUtil::GetQString(Sample(), "empty", "默认"), QString::fromUtf8("默认"));
  EXPECT_EQ(JsonUtil::GetQString(Json::parse(R"({"c":"中文"})"), "c"), QString::fromUtf8("中文"));
  EXPECT_EQ(JsonUtil::GetString(Sample(), "Title"), "T");
  // Member names are case-sensitive: the sample has "Title" but no "title".
  EXPECT_EQ(JsonUtil::GetStringValue(Sample(), "title"), "");
  EXPECT_EQ(JsonUtil::ToQString(Json("x")), "x");
  EXPECT_EQ(JsonUtil::ToQString(Json(1)), "");
}

TEST(JsonUtilGetters, NonObjectsGiveFallbacks) {
  // The key "0" looks like an index, so the array [1] also checks that a text key never picks an
  // element by position.
  for (const Json& value : {Json(nullptr), Json::array({1}), Json("text"), Json(3), Json(true)}) {
    EXPECT_TRUE(JsonUtil::GetValue(value, "0").is_null());
    EXPECT_EQ(JsonUtil::GetStdString(value, "0"), "");
    EXPECT_EQ(JsonUtil::GetStdString(value, "0", "fb"), "fb");
    EXPECT_EQ(JsonUtil::GetInt(value, "0", 4), 4);
    EXPECT_EQ(JsonUtil::GetInt64(value, "0", 5), 5);
    EXPECT_DOUBLE_EQ(JsonUtil::GetDouble(value, "0", 6.5), 6.5);
    EXPECT_TRUE(JsonUtil::GetBool(value, "0", true));
  }
  EXPECT_EQ(JsonUtil::GetValue(Sample(), "obj"), Json::parse(R"({"k":1})"));
}

TEST(JsonUtilBuilders, ErrMsgAndData) {
  auto err = JsonUtil::MakeErrMsg("no file");
  EXPECT_EQ(err.status, 1);
  EXPECT_EQ(err.data, Json::parse(R"({"errMsg":"no file"})"));
  // The errMsg member is there even when the reason is empty.
  EXPECT_EQ(JsonUtil::MakeErrMsg("").data, Json::parse(R"({"errMsg":""})"));

  auto data = JsonUtil::MakeData("success", "String");
  EXPECT_EQ(data.status, 0);
  EXPECT_EQ(data.data, Json::parse(R"({"data":"success","dataType":"String"})"));
  // An empty value leaves "data" out; the type is always there.
  EXPECT_EQ(JsonUtil::MakeData("", "").data, Json::parse(R"({"dataType":""})"));
  // Callers cannot expect "data" to be present: only the value decides that, and a given type does
  // not bring it back.
  EXPECT_EQ(JsonUtil::MakeData("", "T").data, Json::parse(R"({"dataType":"T"})"));
}

TEST(JsonUtilBuilders, PrependErrMsgPutsTextInFront) {
  Json object = Json::object();
  // A missing errMsg counts as empty text, so the first call creates it and the next one puts its
  // text in front.
  JsonUtil::PrependErrMsg(object, "A");
  EXPECT_EQ(object["errMsg"], "A");
  JsonUtil::PrependErrMsg(object, "B");
  EXPECT_EQ(object["errMsg"], "BA");

  Json reason = JsonUtil::MakeErrMsg("denied").data;
  JsonUtil::PrependErrMsg(reason, "getLocation:fail ");
  EXPECT_EQ(reason["errMsg"], "getLocation:fail denied");

  Json array = Json::array();
  JsonUtil::PrependErrMsg(array, "x");
  // A value that is not an object stays as it was; indexing an array by name would throw in
  // nlohmann::json.
  EXPECT_EQ(array, Json::array());
}

TEST(JsonUtilBuilders, SetAtAndMaps) {
  Json target;
  // A null target becomes an object on the first write.
  JsonUtil::Set(target, "a", Json(1));
  JsonUtil::At(target, "b") = "two";
  EXPECT_EQ(target, Json::parse(R"({"a":1,"b":"two"})"));
  // Asking for a missing member creates it as null, so At is not a mere read: the key exists
  // afterwards.
  EXPECT_TRUE(JsonUtil::At(target, "c").is_null());
  EXPECT_TRUE(target.contains("c"));

  Json text = "keep";
  JsonUtil::Set(text, "a", Json(1));
  // On a text target At still gives something that can be assigned to, but the write does not
  // reach the text.
  JsonUtil::At(text, "a") = 2;
  EXPECT_EQ(text, "keep");

  EXPECT_EQ(JsonUtil::FromQStringMap({}), Json::object());
  EXPECT_EQ(JsonUtil::FromQStringMap({{"b", "2"}, {"a", "一"}}), Json::parse(R"({"a":"一","b":"2"})"));
}

// The members come out as "n" before "t" because nlohmann::json keeps object keys sorted by
// default. That library's plain dump throws on invalid UTF-8, which the second check rules out
// here.
TEST(JsonUtilDump, CompactWithCharactersAsThemselves) {
  EXPECT_EQ(JsonUtil::Dump(Json::parse(R"({"t": "中文", "n": [1, 2]})")), QString::fromUtf8(R"({"n":[1,2],"t":"中文"})"));
  // Invalid UTF-8 never throws.
  EXPECT_FALSE(JsonUtil::Dump(Json(std::string("a\xff" "b"))).isEmpty());
}

}  // namespace
