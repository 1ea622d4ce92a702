#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ipc_frame.h"
#include "sealed_text.h"

// The input form of the link targets: lines. A line that begins with "#" adds the rest of it
// to the stream as it is (broken headers, garbage, frames made by hand); any other line is a
// JSON text that goes on the stream as one real frame (sealed, with its length header), so
// that the fuzzer works on envelopes and not on the cipher.
inline std::string LinkStreamOf(std::string_view input) {
  std::string stream;
  std::size_t at = 0;
  while (at <= input.size()) {
    std::size_t end = input.find('\n', at);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view line = input.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    if (line.front() == '#') {
      stream.append(line.substr(1));
      continue;
    }
    const std::optional<std::string> body = com::quandrel::veltor::platform::SealText(line);
    if (!body) continue;
    const auto size = static_cast<std::uint32_t>(body->size());
    for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<char>((size >> shift) & 0xFF));
    stream += *body;
  }
  return stream;
}
