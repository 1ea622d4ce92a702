/*
 * Runs CreateDirectories against real folders and reads the modes back: levels it has to make must
 * be 0700, a level that exists keeps its mode, and a path below a plain file must fail.
 */
#include "create_directories.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "temp_dir.h"

namespace {

using com::quandrel::veltor::logger::CreateDirectories;
using veltor_test::FileMode;
using veltor_test::TempDir;

TEST(CreateDirectories, CreatesMissingLevelsPrivateAndLeavesExistingOnes) {
  TempDir dir;
  const std::string existing = dir / "shared";
  // mkdir is subject to the umask, so the chmod after it pins 0755 exactly.
  ASSERT_EQ(::mkdir(existing.c_str(), 0755), 0);
  ::chmod(existing.c_str(), 0755);
  ASSERT_TRUE(CreateDirectories(existing + "/VelTor/logs_2024_03_07"));
  EXPECT_EQ(FileMode(existing), 0755u);
  EXPECT_EQ(FileMode(existing + "/VelTor"), 0700u);
  EXPECT_EQ(FileMode(existing + "/VelTor/logs_2024_03_07"), 0700u);
  EXPECT_TRUE(CreateDirectories(existing + "/VelTor/logs_2024_03_07"));  // already there
}

TEST(CreateDirectories, FailsBelowAFile) {
  TempDir dir;
  veltor_test::WriteFile(dir / "file", "x");
  EXPECT_FALSE(CreateDirectories(dir / "file/below"));
}

}  // namespace
