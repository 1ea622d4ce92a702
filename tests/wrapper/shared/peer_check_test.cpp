/*
 * Checks that PeerIsSameUser accepts a connection from the process's own user and refuses both a
 * descriptor that is no socket and a peer running as another user. The last case needs root: a
 * forked child switches to another user and connects to a socket the parent listens on.
 */
#include "peer_check.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "temp_dir.h"

namespace {

using com::quandrel::veltor::platform::PeerIsSameUser;

TEST(PeerCheck, SameUserAccepted) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EXPECT_TRUE(PeerIsSameUser(fds[0]));
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(PeerCheck, NotASocketRefused) {
  int fds[2];
  // A pipe has no peer credentials to ask for.
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_FALSE(PeerIsSameUser(fds[0]));
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(PeerCheck, OtherUserRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  veltor_test::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const std::string path = dir / "peer.sock";
  int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::chmod(path.c_str(), 0777);
  // Listening starts before the fork, so the child's connect cannot come too early.
  ASSERT_EQ(::listen(server, 1), 0);
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  pid_t child = ::fork();
  if (child == 0) {
    // The group goes first: once setuid has given up root, setgid would be refused. _exit keeps
    // the child from running the parent's cleanup, such as removing the folder.
    if (::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(2);
    int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) ::_exit(3);
    char byte;
    (void)::read(client, &byte, 1);  // hold the connection until the parent closes it
    ::_exit(0);
  }
  int accepted = ::accept(server, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  EXPECT_FALSE(PeerIsSameUser(accepted));
  ::close(accepted);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(server);
}

}  // namespace
