/*
 * Turns down empty, dot and overlong names first, then tests bytes as unsigned, so UTF-8 bytes
 * from 0x80 up pass as ordinary.
 */
#include "safe_path_component.h"

#include <algorithm>

namespace com::quandrel::veltor::utils {

bool IsSafePathComponent(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.size() > kMaxPathComponentBytes) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F;
  });
}

}  // namespace com::quandrel::veltor::utils
