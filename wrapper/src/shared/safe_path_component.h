#pragma once

#include <cstddef>
#include <string_view>

namespace com::quandrel::veltor::utils {

// The longest name one folder entry may have.
inline constexpr std::size_t kMaxPathComponentBytes = 255;

// True for a text that names exactly one entry inside a folder, whatever the folder: not
// empty, not "." or "..", at most kMaxPathComponentBytes bytes, and without "/", "\", NUL or
// another control character. Ids, identify values, package names and versions that name
// files or folders in either program must pass it. Names that merely begin with dots
// ("..a") stay inside their folder and pass.
bool IsSafePathComponent(std::string_view name);

}  // namespace com::quandrel::veltor::utils
