/*
 * Tests the message path in both directions: an envelope is encoded as a length header and a
 * sealed body, and on the way back FrameDecoder cuts the byte stream into bodies that ParseMessage
 * opens and parses. Sealing, JSON writing, fault reporting and the length limits are also tested
 * on their own. A bad length fails the decoder for good, while a bad body yields a result that is
 * not an object.
 */
#include "ipc_frame.h"

#include <gtest/gtest.h>

#include <string>

#include "frame_decoder.h"
#include "sealed_text.h"

namespace {

using namespace com::quandrel::veltor::platform;
using nlohmann::json;

// Writes the length as four bytes, highest first: 0x01020304 becomes 01 02 03 04.
std::string Header(std::uint32_t length) {
  return std::string{static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                     static_cast<char>(length >> 8), static_cast<char>(length)};
}

TEST(SealedText, PaddingAlwaysLeavesAZeroBlockOrTail) {
  // 5 bytes pad to one block (24 Base64 characters); 16 bytes get a whole zero block (44).
  EXPECT_EQ(SealText("abcde")->size(), 24u);
  EXPECT_EQ(SealText(std::string(16, 'x'))->size(), 44u);
  // 15, 16 and 17 lie around the 16-byte block, where the padding switches from filling a block to
  // adding one.
  for (std::size_t n : {1u, 15u, 16u, 17u, 100u, 1024u}) {
    const std::string text(n, 'q');
    EXPECT_EQ(OpenSealedText(*SealText(text)), text) << n;
  }
  // Empty input yields no value in either direction, so a caller must test the result before
  // dereferencing it.
  EXPECT_FALSE(SealText("").has_value());
  EXPECT_FALSE(OpenSealedText("").has_value());
}

TEST(SealedText, Sha256HexOfKnownText) {
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(CompactJson, SortedKeysRawUnicodeAndReplacedInvalidBytes) {
  // nlohmann's json keeps object keys sorted, so b, a, c come out as a, b, c; the lone FF byte
  // becomes U+FFFD, written EF BF BD.
  json value{{"b", 1}, {"a", "\xE4\xB8\xAD"}, {"c", std::string("bad\xFF")}};
  EXPECT_EQ(DumpCompact(value), "{\"a\":\"\xE4\xB8\xAD\",\"b\":1,\"c\":\"bad\xEF\xBF\xBD\"}");
}

TEST(Envelopes, RuntimeCallbackIdOnlyAboveZero) {
  EXPECT_FALSE(MakeRuntimeEnvelope("dom_ready", json::object(), "app", 0).contains("callbackid"));
  EXPECT_EQ(MakeRuntimeEnvelope("dom_ready", json::object(), "app", 7)["callbackid"], 7);
  EXPECT_EQ(MakeSdkEnvelope("shutdown", json::object()), (json{{"type", "shutdown"}, {"data", json::object()}}));
}

TEST(Frames, EncodeThenDecodeRoundTrip) {
  const json envelope = MakeSdkEnvelope("show_applet", json{{"flags", 3}});
  const std::string frame = *EncodeFrame(envelope);
  const auto* header = reinterpret_cast<const unsigned char*>(frame.data());
  // The header counts the body alone, without its own bytes.
  ASSERT_EQ(DecodeFrameLength(header), frame.size() - kFrameHeaderSize);
  EXPECT_EQ(ParseMessage(std::string_view(frame).substr(kFrameHeaderSize)), envelope);
}

struct BodyCase {
  const char* name;
  std::string body;
  bool is_object;
};

class FrameBodies : public ::testing::TestWithParam<BodyCase> {};

TEST_P(FrameBodies, OnlyObjectsSurvive) {
  EXPECT_EQ(ParseMessage(GetParam().body).is_object(), GetParam().is_object);
}

// The outer object is a level of its own, so depth arrays give depth + 1 levels: kMaxPeerJsonDepth
// - 1 arrays reach the limit exactly, and kMaxPeerJsonDepth arrays pass it.
std::string DeepEnvelope(int depth) {
  return R"({"type":"invoke_api","data":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

struct FaultCase {
  const char* name;
  std::string body;
  FrameBodyFault fault;
};

class FrameFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FrameFaults, EachBadBodyNamesItsFault) {
  FrameBodyFault fault = FrameBodyFault::kNone;
  const json parsed = ParseMessage(GetParam().body, &fault);
  EXPECT_EQ(fault, GetParam().fault);
  // For these bodies a null result and a reported fault go together.
  EXPECT_EQ(parsed.is_null(), GetParam().fault != FrameBodyFault::kNone);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameFaults,
    ::testing::Values(FaultCase{"Object", *SealText(DeepEnvelope(kMaxPeerJsonDepth - 1)), FrameBodyFault::kNone},
                      FaultCase{"TooDeep", *SealText(DeepEnvelope(kMaxPeerJsonDepth)), FrameBodyFault::kTooDeep},
                      FaultCase{"FarTooDeep", *SealText(DeepEnvelope(200000)), FrameBodyFault::kTooDeep},
                      FaultCase{"NotJson", *SealText("{\"type\":"), FrameBodyFault::kNotJson},
                      FaultCase{"NotSealed", "__&AE&__AAAA", FrameBodyFault::kNotSealed}),
    [](const auto& info) { return std::string(info.param.name); });

// The array and the string are sealed properly and are valid JSON, yet a message has to be an
// object.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameBodies,
    ::testing::Values(BodyCase{"Object", *SealText("{\"type\":\"init\",\"data\":{}}"), true},
                      BodyCase{"Array", *SealText("[1,2]"), false}, BodyCase{"String", *SealText("\"x\""), false},
                      BodyCase{"NotJson", *SealText("{\"type\":"), false},
                      BodyCase{"OtherCipherMarker", "__&AE&__AAAA", false}, BodyCase{"Empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameDecoder, SplitsFramesWhateverTheChunking) {
  const std::string first = *EncodeFrame(MakeSdkEnvelope("hide_applet", json::object()));
  const std::string second = *EncodeFrame(MakeSdkEnvelope("frameset_swap", json::object()));
  const std::string stream = first + second;
  // Chunks of 1 and 3 bytes split even the four-byte header, so the decoder must keep partial
  // input between calls.
  for (std::size_t chunk : {1u, 3u, 7u, 1000u}) {
    FrameDecoder decoder;
    std::vector<std::string> types;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
      // min trims the last chunk to what is left of the stream. One chunk may complete more than
      // one frame, so the loop below drains bodies until none is left.
      ASSERT_TRUE(decoder.Append(stream.data() + at, std::min(chunk, stream.size() - at)));
      while (auto body = decoder.NextBody()) types.push_back(ParseMessage(*body)["type"]);
    }
    EXPECT_EQ(types, (std::vector<std::string>{"hide_applet", "frameset_swap"})) << chunk;
  }
}

struct LengthCase {
  const char* name;
  std::uint32_t length;
};

class FrameLengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(FrameLengths, ZeroOrAboveTheCapFailsTheLink) {
  FrameDecoder decoder;
  const std::string header = Header(GetParam().length);
  decoder.Append(header.data(), header.size());
  // Once a body has been asked for, the length has been judged; the failure then stays, so a later
  // Append is refused.
  EXPECT_FALSE(decoder.NextBody().has_value());
  EXPECT_TRUE(decoder.failed());
  EXPECT_FALSE(decoder.Append("x", 1));
  EXPECT_FALSE(IsAcceptableFrameLength(GetParam().length));
}

// kMaxFrameBody + 1 is the smallest length refused above the cap; with the test below it pins the
// cap as inclusive.
INSTANTIATE_TEST_SUITE_P(Cases, FrameLengths,
                         ::testing::Values(LengthCase{"Zero", 0}, LengthCase{"JustAboveCap", kMaxFrameBody + 1},
                                           LengthCase{"Largest", 0xFFFFFFFFu}),
                         [](const auto& info) { return std::string(info.param.name); });

// The parameterised suite is registered as Cases/FrameLengths, so this plain suite of the same
// name does not clash with it.
TEST(FrameLengths, TheCapItselfIsAccepted) {
  EXPECT_TRUE(IsAcceptableFrameLength(kMaxFrameBody));
  EXPECT_TRUE(IsAcceptableFrameLength(1));
}

}  // namespace
