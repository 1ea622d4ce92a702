/*
 * Pins what IsSafePathComponent lets through: a non-empty name of up to 255 bytes, with dots and
 * UTF-8 allowed, but not "." or "..", and no slash, backslash or control byte such as a tab.
 */
#include "safe_path_component.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using com::quandrel::veltor::utils::IsSafePathComponent;

// The one rule both programs apply to names that become one file or folder name.
TEST(SafePathComponent, ExactlyOneEntryOfAFolder) {
  for (const std::string& safe : {std::string("vtapp1234567890ab"), std::string("a.b-c_d"), std::string("..a"),
                                  std::string("a.."), std::string("1.0.5"), std::string("\xE4\xB8\xAD"),
                                  std::string(255, 'a')}) {
    EXPECT_TRUE(IsSafePathComponent(safe)) << safe;
  }
  // The name with a NUL is given its length 5, since the string would otherwise end before that
  // byte and be an ordinary name.
  for (const std::string& unsafe :
       {std::string(), std::string("."), std::string(".."), std::string("../../etc/passwd"), std::string("a/b"),
        std::string("/a"), std::string("a\\b"), std::string("tab\there"), std::string("line\nbreak"),
        std::string("del\x7f"), std::string("nul\0x", 5), std::string(256, 'a')}) {
    EXPECT_FALSE(IsSafePathComponent(unsafe)) << unsafe;
  }
}

}  // namespace
