/*
 * Turns JSON envelopes into sealed frames and frame bodies back into JSON. Sending goes from an
 * envelope maker to EncodeFrame; receiving decodes and checks the length first, then hands the
 * body without its header to ParseMessage.
 */
#include "ipc_frame.h"

#include "sealed_text.h"

namespace com::quandrel::veltor::platform {

nlohmann::json ParseMessage(std::string_view body, FrameBodyFault* fault) {
  FrameBodyFault ignored = FrameBodyFault::kNone;
  FrameBodyFault& result = fault != nullptr ? *fault : ignored;
  result = FrameBodyFault::kNone;
  std::optional<std::string> text = OpenSealedText(body);
  if (!text) {
    // A body holding the JSON text null also returns null, so only the fault tells a failure from
    // a real null.
    result = FrameBodyFault::kNotSealed;
    return nullptr;
  }
  nlohmann::json parsed = ParsePeerJsonText(*text);
  if (!parsed.is_discarded()) return parsed;
  // The parser gives the same discarded value for both failures, so the depth is measured to tell
  // them apart.
  result = JsonDepthWithin(*text, kMaxPeerJsonDepth) ? FrameBodyFault::kNotJson : FrameBodyFault::kTooDeep;
  return nullptr;
}

std::optional<std::string> EncodeFrame(const nlohmann::json& envelope) {
  std::optional<std::string> body = SealText(DumpCompact(envelope));
  // The cap applies to the sealed body, not to the JSON text before sealing.
  if (!body || !IsAcceptableFrameLength(static_cast<std::uint32_t>(body->size()))) return std::nullopt;
  const auto size = static_cast<std::uint32_t>(body->size());
  std::string frame;
  frame.reserve(kFrameHeaderSize + body->size());
  // The highest byte goes first: a body of 300 bytes gets the header 0, 0, 1, 44.
  frame.push_back(static_cast<char>((size >> 24) & 0xFF));
  frame.push_back(static_cast<char>((size >> 16) & 0xFF));
  frame.push_back(static_cast<char>((size >> 8) & 0xFF));
  frame.push_back(static_cast<char>(size & 0xFF));
  frame += *body;
  return frame;
}

std::uint32_t DecodeFrameLength(const unsigned char header[kFrameHeaderSize]) {
  // Each byte is widened to unsigned before the shift, as a first byte of 128 or more would
  // otherwise reach the sign bit of an int.
  return (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) | (std::uint32_t{header[2]} << 8) |
         std::uint32_t{header[3]};
}

bool IsAcceptableFrameLength(std::uint32_t length) { return length > 0 && length <= kMaxFrameBody; }

nlohmann::json MakeSdkEnvelope(const std::string& type, nlohmann::json data) {
  return nlohmann::json{{"type", type}, {"data", std::move(data)}};
}

nlohmann::json MakeRuntimeEnvelope(const std::string& type, nlohmann::json data, const std::string& appid,
                                   std::int64_t callback_id) {
  nlohmann::json envelope = MakeSdkEnvelope(type, std::move(data));
  envelope["appid"] = appid;
  if (callback_id > 0) envelope["callbackid"] = callback_id;
  return envelope;
}

}  // namespace com::quandrel::veltor::platform
