/*
 * Tests how a private folder for sockets is chosen and how leftovers of dead hosts are cleared,
 * using real folders, sockets and processes. SelectSocketFolder takes the runtime folder when that
 * is private, else makes a temporary folder under the base, and returns an empty string when
 * neither works. The clean-up tests use DeadPid and MakeSocketFile to build files named after a
 * pid, and expect a socket to go when its pid is gone and nothing listens on it. Tests that need a
 * second user are skipped without root.
 */
#include "socket_folder.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <functional>
#include <string>

#include "temp_dir.h"

namespace {

using com::quandrel::veltor::platform::EnsurePrivateFolder;
using com::quandrel::veltor::platform::IsPrivateFolder;
using com::quandrel::veltor::platform::MakeTemporarySocketFolder;
using com::quandrel::veltor::platform::RemoveStaleSocketFolders;
using com::quandrel::veltor::platform::RemoveStaleSockets;
using com::quandrel::veltor::platform::SelectSocketFolder;
using com::quandrel::veltor::platform::SharedTmpSocketFolder;
using com::quandrel::veltor::platform::SocketUserName;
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

// chmod follows mkdir where open bits are wanted, since the umask would strip them. The link is
// refused although its target is a private folder, so the check must judge the link itself and not
// what it points to.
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
  // The mode stays 0700, so the owner alone is the reason for the refusal.
  ASSERT_EQ(::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  EXPECT_FALSE(EnsurePrivateFolder(folder));
}

// A folder made by mkdtemp for us alone under `base`.
bool IsOurTemporaryFolder(const std::string& folder, const std::string& base) {
  // mkdtemp replaces six X characters, hence the + 6 below: with base /tmp and user ann,
  // /tmp/veltor.ann.aB3xYz fits. The exact length also rules out a path further down inside such a
  // folder.
  const std::string prefix = base + "/veltor." + SocketUserName() + ".";
  return folder.size() == prefix.size() + 6 && folder.compare(0, prefix.size(), prefix) == 0 &&
         IsPrivateFolder(folder);
}

struct SelectionCase {
  const char* name;
  // Given the runtime folder's path ("" for no XDG_RUNTIME_DIR) and the temporary base.
  std::function<void(const std::string& runtime_folder, const std::string& base)> prepare;
  // When false, prepare and SelectSocketFolder get "" as the runtime folder.
  bool runtime_folder_set;
  bool expect_runtime_folder;  // else a temporary folder of our own
};

class SocketFolderSelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(SocketFolderSelection, PrefersTheRuntimeFolderElseMakesAFolderOfItsOwn) {
  const SelectionCase& c = GetParam();
  TempDir dir;
  const std::string runtime_folder = c.runtime_folder_set ? dir / "run-veltor.socks" : "";
  const std::string base = dir / "tmp";
  // Sets the sticky bit as on /tmp, though the umask may trim the write bits.
  ASSERT_EQ(::mkdir(base.c_str(), 01777), 0);
  c.prepare(runtime_folder, base);
  // Starts as true, so the runtime folder case proves that the call sets it to false.
  bool temporary = true;
  const std::string chosen = SelectSocketFolder(runtime_folder, base, &temporary);
  if (c.expect_runtime_folder) {
    EXPECT_EQ(chosen, runtime_folder);
    EXPECT_FALSE(temporary);
    // The folder did not exist before, so 0700 is the mode the call gave it.
    EXPECT_EQ(veltor_test::FileMode(chosen), 0700u);
  } else {
    EXPECT_TRUE(IsOurTemporaryFolder(chosen, base)) << chosen;
    EXPECT_TRUE(temporary);
  }
}

// A runtime folder that is open to others, or that is a file, is passed over and does not make the
// selection fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, SocketFolderSelection,
    ::testing::Values(
        SelectionCase{"RuntimeFolderMade", [](const std::string&, const std::string&) {}, true, true},
        SelectionCase{"NoRuntimeFolder", [](const std::string&, const std::string&) {}, false, false},
        SelectionCase{"RuntimeFolderOpenToOthers",
                      [](const std::string& f, const std::string&) {
                        ::mkdir(f.c_str(), 0700);
                        ::chmod(f.c_str(), 0755);
                      },
                      true, false},
        SelectionCase{"RuntimeFolderIsAFile",
                      [](const std::string& f, const std::string&) { veltor_test::WriteFile(f, "x"); }, true, false},
        // The name every host of the user once shared, taken first by someone: no matter.
        SelectionCase{"SharedNameTakenFirst",
                      [](const std::string&, const std::string& base) {
                        const std::string taken = SharedTmpSocketFolder(base);
                        ::mkdir(taken.c_str(), 0777);
                        ::chmod(taken.c_str(), 0777);
                      },
                      false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SocketFolderSelection, SharedNameOfAnotherUserDoesNotKeepTheServerOut) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  TempDir dir;
  const std::string taken = SharedTmpSocketFolder(dir.path());
  ASSERT_EQ(::mkdir(taken.c_str(), 0700), 0);
  ASSERT_EQ(::chown(taken.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  bool temporary = false;
  const std::string chosen = SelectSocketFolder("", dir.path(), &temporary);
  EXPECT_TRUE(IsOurTemporaryFolder(chosen, dir.path())) << chosen;
  // The shared name can be predicted and so taken by another user; the folder chosen instead must
  // have a different name.
  EXPECT_NE(chosen, taken);
}

TEST(SocketFolderSelection, NothingWhenNoFolderCanBeMade) {
  TempDir dir;
  EXPECT_EQ(SelectSocketFolder("", dir / "missing"), "");
  // The parent of the runtime folder is missing too and must not be created, otherwise missing/run
  // would be returned.
  EXPECT_EQ(SelectSocketFolder(dir / "missing/run", dir / "missing"), "");
}

// A pid no process has: a child that has ended and been reaped.
pid_t DeadPid() {
  // _exit skips the parent's cleanup in the child. Until waitpid reaps it, the child is a zombie
  // whose pid still counts as in use; afterwards the pid is free until the kernel hands it out
  // again, so it should be used soon.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// A socket file at `path`; listening on it when `listen` (the descriptor is returned, else -1).
int MakeSocketFile(const std::string& path, bool listen) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The copy stops one byte short, and the zeroed struct supplies the closing NUL. A path longer
  // than sun_path would be cut, so the test paths must stay short.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  // bind creates the file, and closing the descriptor does not remove it, which is how the socket
  // of a dead host is imitated.
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << path;
  if (listen) {
    EXPECT_EQ(::listen(fd, 1), 0);
    return fd;
  }
  ::close(fd);
  return -1;
}

bool Exists(const std::string& path) {
  struct stat info {};
  // lstat reports a link itself, so a dangling link counts as existing.
  return ::lstat(path.c_str(), &info) == 0;
}

TEST(StaleSockets, OnlySocketsOfHostsThatAreGoneAreRemoved) {
  TempDir dir;
  const std::string folder = dir / "socks";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const pid_t dead = DeadPid();
  const std::string stale = folder + "/" + std::to_string(dead) + ".sock";
  const std::string live = folder + "/" + std::to_string(::getpid()) + ".sock";
  // Carries a dead pid but ends in .socket, so its name alone must save it.
  const std::string other_name = folder + "/" + std::to_string(dead) + ".socket";
  // Has a fitting name and a dead pid, but is a plain file.
  const std::string not_a_socket = folder + "/" + std::to_string(DeadPid()) + ".sock";
  MakeSocketFile(stale, false);
  // The descriptor stays open until the checks are over, since closing it would end the listening.
  const int live_fd = MakeSocketFile(live, true);
  MakeSocketFile(other_name, false);
  veltor_test::WriteFile(not_a_socket, "x");
  // A host of another process namespace may carry a pid we see as gone: it still listens.
  const std::string listened = folder + "/" + std::to_string(DeadPid()) + ".sock";
  const int listened_fd = MakeSocketFile(listened, true);

  // Of the five entries, stale alone meets the three conditions: a name made of a pid and .sock, a
  // socket file, and no live host behind it.
  EXPECT_EQ(RemoveStaleSockets(folder), 1);
  EXPECT_FALSE(Exists(stale));
  for (const std::string& kept : {live, other_name, not_a_socket, listened}) EXPECT_TRUE(Exists(kept)) << kept;
  ::close(live_fd);
  ::close(listened_fd);
}

TEST(StaleSockets, FolderOpenToOthersIsNotLookedInto) {
  TempDir dir;
  const std::string folder = dir / "socks";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string stale = folder + "/" + std::to_string(DeadPid()) + ".sock";
  MakeSocketFile(stale, false);
  ::chmod(folder.c_str(), 0755);
  // The socket would otherwise qualify as stale, so the folder's mode 0755 is what stops the
  // removal.
  EXPECT_EQ(RemoveStaleSockets(folder), 0);
  EXPECT_TRUE(Exists(stale));
}

TEST(StaleSockets, FoldersOfDeadHostsGoWithTheirSockets) {
  TempDir dir;
  const std::string base = dir.path();
  const std::string user = SocketUserName();
  // A dead host's folder of its own, and the shared folder of older hosts with 3 dead sockets.
  const std::string dead_folder = MakeTemporarySocketFolder(base);
  // With an empty name the socket path below would land in the root folder, so the test stops
  // here.
  ASSERT_FALSE(dead_folder.empty());
  MakeSocketFile(dead_folder + "/" + std::to_string(DeadPid()) + ".sock", false);
  const std::string shared = SharedTmpSocketFolder(base);
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  for (int i = 0; i < 3; ++i) MakeSocketFile(shared + "/" + std::to_string(DeadPid()) + ".sock", false);
  // A live host's folder, and one a host has just made and not yet bound in.
  const std::string live_folder = MakeTemporarySocketFolder(base);
  const int live_fd = MakeSocketFile(live_folder + "/" + std::to_string(::getpid()) + ".sock", true);
  const std::string fresh_folder = MakeTemporarySocketFolder(base);
  // Names that only look alike.
  const std::string unrelated = base + "/veltor." + user + ".abcdefg";
  // Seven characters follow the last dot where mkdtemp leaves six, so this must not be taken for a
  // host's folder.
  ASSERT_EQ(::mkdir(unrelated.c_str(), 0700), 0);

  // Counts sockets, not folders: 1 in dead_folder and 3 in shared make 4.
  EXPECT_EQ(RemoveStaleSocketFolders(base), 4);
  EXPECT_FALSE(Exists(dead_folder));
  // fresh_folder is empty but must stay, or its host would lose it between making it and binding
  // in it. shared stays as well and is just emptied.
  for (const std::string& kept : {live_folder, fresh_folder, unrelated, shared}) EXPECT_TRUE(Exists(kept)) << kept;
  EXPECT_TRUE(std::filesystem::is_empty(shared));
  ::close(live_fd);
}

TEST(StaleSockets, FolderOfAnotherUserIsLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  TempDir dir;
  const std::string folder = SharedTmpSocketFolder(dir.path());
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string stale = folder + "/" + std::to_string(DeadPid()) + ".sock";
  MakeSocketFile(stale, false);
  // The folder changes hands after the socket is in place. Root could still delete the file, so it
  // is the owner, not a lack of rights, that must keep the clean-up out.
  ASSERT_EQ(::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  EXPECT_EQ(RemoveStaleSocketFolders(dir.path()), 0);
  EXPECT_TRUE(Exists(stale));
}

}  // namespace
