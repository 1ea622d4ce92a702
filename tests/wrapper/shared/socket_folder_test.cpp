#include "socket_folder.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "temp_dir.h"

namespace {

using com::quandrel::veltor::platform::EnsurePrivateFolder;
using com::quandrel::veltor::platform::SelectSocketFolder;
using veltor_test::TempDir;

struct FolderCase {
  const char* name;
  std::function<void(const std::string&)> prepare;  // given the folder path, sets the scene
  bool accepted;
};

class SocketFolderChecks : public ::testing::TestWithParam<FolderCase> {};

TEST_P(SocketFolderChecks, AcceptsOnlyAPrivateFolderOfOurOwn) {
  const FolderCase& c = GetParam();
  TempDir dir;
  const std::string folder = dir / "veltor.someone.socks";
  c.prepare(folder);
  EXPECT_EQ(EnsurePrivateFolder(folder), c.accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SocketFolderChecks,
    ::testing::Values(
        FolderCase{"MissingIsCreated", [](const std::string&) {}, true},
        FolderCase{"ExistingPrivate", [](const std::string& f) { ::mkdir(f.c_str(), 0700); }, true},
        FolderCase{"GroupOrOtherBitsSet",
                   [](const std::string& f) {
                     ::mkdir(f.c_str(), 0700);
                     ::chmod(f.c_str(), 0777);
                   },
                   false},
        FolderCase{"SymbolicLinkToPrivateFolder",
                   [](const std::string& f) {
                     const std::string target = f + ".target";
                     ::mkdir(target.c_str(), 0700);
                     ASSERT_EQ(::symlink(target.c_str(), f.c_str()), 0);
                   },
                   false},
        FolderCase{"PlainFile", [](const std::string& f) { veltor_test::WriteFile(f, "x"); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SocketFolderChecks, FolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  TempDir dir;
  const std::string folder = dir / "veltor.someone.socks";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  EXPECT_FALSE(EnsurePrivateFolder(folder));
}

TEST(SocketFolderSelection, FallsBackWhenThePrimaryIsNotPrivate) {
  TempDir dir;
  const std::string primary = dir / "primary";
  const std::string fallback = dir / "fallback";
  ASSERT_EQ(::mkdir(primary.c_str(), 0755), 0);
  ::chmod(primary.c_str(), 0755);
  EXPECT_EQ(SelectSocketFolder(primary, fallback), fallback);
  EXPECT_EQ(veltor_test::FileMode(fallback), 0700u);
}

TEST(SocketFolderSelection, NothingWhenNeitherIsPrivate) {
  TempDir dir;
  const std::string primary = dir / "primary";
  veltor_test::WriteFile(primary, "not a folder");
  EXPECT_EQ(SelectSocketFolder(primary, ""), "");
}

TEST(SocketFolderSelection, PrimaryWhenPrivate) {
  TempDir dir;
  const std::string primary = dir / "primary";
  EXPECT_EQ(SelectSocketFolder(primary, dir / "fallback"), primary);
  EXPECT_EQ(veltor_test::FileMode(primary), 0700u);
}

}  // namespace
