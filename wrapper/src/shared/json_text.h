#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace com::quandrel::veltor::platform {

// Compact JSON as both programs write it: no blanks, keys in byte order, non-ASCII kept,
// invalid UTF-8 replaced by U+FFFD. Never throws. The same text as
// value.dump(-1, ' ', false, error_handler_t::replace), without its byte-by-byte pass over
// strings that need no escaping.
std::string DumpCompact(const nlohmann::json& value);

// The value of a JSON text, or a discarded value when the text is not JSON: the same result
// as nlohmann::json::parse(text, nullptr, false). Plain texts (objects, arrays, strings
// without \u escapes, integers of up to 18 digits, literals) are read in one quick pass; any
// other text goes to the full parser.
nlohmann::json ParseJsonText(std::string_view text);

// How deep JSON that another program sends (a runtime, the SDK library, an applet's text
// inside a frame) may nest; the outermost array or object is level 1. A value nested deeper
// would make every later dump, copy or comparison of it recurse that deep.
inline constexpr int kMaxPeerJsonDepth = 512;

// True when no array or object in `text` lies deeper than `max_depth` levels. One pass over
// the bytes, brackets inside strings not counted; it says nothing about whether the text is
// JSON at all.
bool JsonDepthWithin(std::string_view text, int max_depth);

// ParseJsonText for text from another program: a text nested deeper than kMaxPeerJsonDepth
// is refused (a discarded value) before anything is built from it. Every frame of the
// runtime link is read through this, at both ends.
nlohmann::json ParsePeerJsonText(std::string_view text);

}  // namespace com::quandrel::veltor::platform
