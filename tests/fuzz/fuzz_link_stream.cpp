// The link's byte stream: the frame decoder fed the same stream whole, one byte at a time and
// (for short streams) in two pieces split at every point must give the same bodies and the
// same verdict; every body goes through the frame opener. The JSON reader of the link is held
// against the full JSON parser on every text (the input itself and every opened body), its
// writer against the full writer, and every value read must come back unchanged through a
// frame of its own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "frame_decoder.h"
#include "ipc_frame.h"
#include "json_text.h"
#include "link_input.h"
#include "sealed_text.h"

namespace {

using com::quandrel::veltor::platform::DumpCompact;
using com::quandrel::veltor::platform::EncodeFrame;
using com::quandrel::veltor::platform::FrameBodyFault;
using com::quandrel::veltor::platform::FrameDecoder;
using com::quandrel::veltor::platform::JsonDepthWithin;
using com::quandrel::veltor::platform::kMaxPeerJsonDepth;
using com::quandrel::veltor::platform::OpenSealedText;
using com::quandrel::veltor::platform::ParseJsonText;
using com::quandrel::veltor::platform::ParseMessage;
using com::quandrel::veltor::platform::ParsePeerJsonText;
using nlohmann::json;

// Streams up to this size are also split in two at every point.
constexpr std::size_t kMostSplitStream = 512;

struct Decoded {
  std::vector<std::string> bodies;
  bool failed = false;
  bool operator==(const Decoded& other) const { return bodies == other.bodies && failed == other.failed; }
};

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

void Drain(FrameDecoder& decoder, Decoded& out) {
  while (std::optional<std::string> body = decoder.NextBody()) out.bodies.push_back(std::move(*body));
  out.failed = decoder.failed();
}

// Feeds the pieces in order, taking every complete body after each.
Decoded DecodeInPieces(std::string_view stream, const std::vector<std::size_t>& cuts) {
  FrameDecoder decoder;
  Decoded out;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    if (!decoder.Append(stream.data() + from, cut - from)) Check(decoder.failed(), "Append refused a live stream");
    from = cut;
    Drain(decoder, out);
  }
  decoder.Append(stream.data() + from, stream.size() - from);
  Drain(decoder, out);
  return out;
}

Decoded DecodeByteByByte(std::string_view stream) {
  FrameDecoder decoder;
  Decoded out;
  for (char byte : stream) {
    decoder.Append(&byte, 1);
    Drain(decoder, out);
  }
  return out;
}

bool SameValue(const json& a, const json& b) {
  if (a.is_discarded() || b.is_discarded()) return a.is_discarded() && b.is_discarded();
  return a == b && DumpCompact(a) == DumpCompact(b);
}

// The link's reader and writer against the full parser and writer, on one text.
void CheckJsonText(std::string_view text) {
  const json quick = ParseJsonText(text);
  const json full = json::parse(text.begin(), text.end(), nullptr, false);
  Check(SameValue(quick, full), "the link's JSON reader and the full parser disagree");
  const json peer = ParsePeerJsonText(text);
  Check(SameValue(peer, JsonDepthWithin(text, kMaxPeerJsonDepth) ? full : json(json::value_t::discarded)),
        "the peer reader's depth rule");
  if (full.is_discarded()) return;
  const std::string written = DumpCompact(full);
  Check(written == full.dump(-1, ' ', false, json::error_handler_t::replace),
        "the link's JSON writer and the full writer disagree");
  // Sent as a frame and read back, the value arrives as written.
  const std::optional<std::string> frame = EncodeFrame(full);
  if (!frame) return;
  FrameDecoder decoder;
  decoder.Append(frame->data(), frame->size());
  const std::optional<std::string> body = decoder.NextBody();
  Check(body.has_value() && !decoder.NextBody() && !decoder.failed(), "one frame decodes as one body");
  FrameBodyFault fault = FrameBodyFault::kNone;
  const json back = ParseMessage(*body, &fault);
  const json expected = ParsePeerJsonText(written);
  if (expected.is_discarded()) {
    Check(fault == FrameBodyFault::kTooDeep && back.is_null(), "a frame too deep is refused as such");
  } else {
    Check(fault == FrameBodyFault::kNone && SameValue(back, expected), "a frame's value survives the link");
  }
}

void CheckBody(const std::string& body) {
  FrameBodyFault fault = FrameBodyFault::kNone;
  const json message = ParseMessage(body, &fault);
  const std::optional<std::string> opened = OpenSealedText(body);
  Check(opened.has_value() == (fault != FrameBodyFault::kNotSealed), "the opener and the frame reader agree");
  Check(fault == FrameBodyFault::kNone || message.is_null(), "a refused frame gives null");
  if (opened) CheckJsonText(*opened);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckJsonText(input);

  const std::string stream = LinkStreamOf(input);
  const Decoded whole = DecodeInPieces(stream, {});
  Check(DecodeByteByByte(stream) == whole, "a stream read byte by byte decodes as read whole");
  if (stream.size() <= kMostSplitStream) {
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
      Check(DecodeInPieces(stream, {cut}) == whole, "a stream split in two decodes as read whole");
    }
  }
  for (const std::string& body : whole.bodies) CheckBody(body);
  return 0;
}
