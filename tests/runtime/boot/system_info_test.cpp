/*
 * Checks that a dotted version text is packed into one integer, with major, minor and patch in a
 * byte each, and that the running system reports a version in that form.
 */
#include <gtest/gtest.h>

#include "app/system_info.h"

namespace {

using com::quandrel::veltor::util::SystemInfo;

struct VersionCase {
  const char* text;
  uint32_t packed;
};

class PackVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(PackVersionTest, PacksMajorMinorPatch) {
  EXPECT_EQ(SystemInfo::PackVersion(QString::fromLatin1(GetParam().text)), GetParam().packed) << GetParam().text;
}

// For "5.10.209-1" the bytes are 5, 10 and 209 (0xD1), giving 0x050AD1; the text after the dash is
// ignored. Patch 336 is capped at 255, missing parts count as 0, and a text without a leading
// number gives 0.
INSTANTIATE_TEST_SUITE_P(Versions, PackVersionTest,
                         ::testing::Values(VersionCase{"11.2.3", 0xB0203}, VersionCase{"10.15.7", 0xA0F07},
                                           VersionCase{"6.1.0-18-amd64", 0x060100},
                                           VersionCase{"5.10.209-1", 0x050AD1},
                                           // Kernel patch levels pass 255; they must not
                                           // spill into the minor field.
                                           VersionCase{"4.14.336", 0x040EFF}, VersionCase{"6", 0x060000},
                                           VersionCase{"", 0}, VersionCase{"unknown", 0}));

// 0x10000 is major version 1 with minor and patch 0, so a failed lookup that returned 0 would be
// caught.
TEST(SystemInfoTest, RunningSystemHasAMajorVersion) { EXPECT_GE(SystemInfo::GetMacOSVersion(), 0x10000u); }

}  // namespace
