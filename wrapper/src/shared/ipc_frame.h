#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json_text.h"

namespace com::quandrel::veltor::platform {

// One frame on the runtime link: a 4-byte big-endian body length, then the body, the sealed
// text of one compact JSON envelope. Both programs refuse a zero length and any length above
// this cap as a failed link, so no reader ever allocates what a peer merely announces.
inline constexpr std::size_t kFrameHeaderSize = 4;
inline constexpr std::uint32_t kMaxFrameBody = 64u * 1024u * 1024u;

// Why a frame body gave no JSON value. A frame whose JSON nests deeper than
// kMaxPeerJsonDepth is a bad frame like one that does not parse: dropped, the link stays up.
enum class FrameBodyFault { kNone, kNotSealed, kNotJson, kTooDeep };

// Opens and parses one frame body, the JSON through ParsePeerJsonText. Null when the body
// does not open, does not parse or nests too deep; `fault` (when given) says which.
nlohmann::json ParseMessage(std::string_view body, FrameBodyFault* fault = nullptr);

// The complete frame (header and body) of an envelope; empty when it cannot be sealed or
// the body would exceed the cap.
std::optional<std::string> EncodeFrame(const nlohmann::json& envelope);

std::uint32_t DecodeFrameLength(const unsigned char header[kFrameHeaderSize]);
bool IsAcceptableFrameLength(std::uint32_t length);

// Envelopes: the SDK library writes {"type", "data"}; a runtime adds its "appid" and, only
// for an id above 0, "callbackid".
nlohmann::json MakeSdkEnvelope(const std::string& type, nlohmann::json data);
nlohmann::json MakeRuntimeEnvelope(const std::string& type, nlohmann::json data, const std::string& appid,
                                   std::int64_t callback_id);

}  // namespace com::quandrel::veltor::platform
