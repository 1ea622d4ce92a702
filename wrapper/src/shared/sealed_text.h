#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace com::quandrel::veltor::platform {

// Seals text with the content codec (frame bodies, the start argument, parameter files).
// Empty when the codec refuses, which it does for an empty text.
std::optional<std::string> SealText(std::string_view text);

// Opens sealed text and returns the plain text up to its first zero byte; empty when the
// codec refuses the input.
std::optional<std::string> OpenSealedText(std::string_view sealed);

// The 64 lower-case hexadecimal digits of the SHA-256 digest of the text (up to a zero byte).
std::string Sha256Hex(const std::string& text);

}  // namespace com::quandrel::veltor::platform
