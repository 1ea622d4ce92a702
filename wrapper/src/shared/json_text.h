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

}  // namespace com::quandrel::veltor::platform
