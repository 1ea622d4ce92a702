// What a host leaves on disk: its socket (and the socket's folder, when it was made for that
// host alone) and the parameter files no runtime read go when the host ends; the sockets that
// hosts which died left behind go when the next host's server starts. Each case watches a
// host child process from outside. One more case: a folder that another user made under the
// name every host once shared does not keep the server out.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "load_world.h"
#include "socket_folder.h"

namespace veltor_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using com::quandrel::veltor::platform::MakeTemporarySocketFolder;
using com::quandrel::veltor::platform::SharedTmpSocketFolder;

constexpr char kWaiting[] = "vtloadleftover01";  // a runtime that never reads its file

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// A socket file named after a process that has ended, on which nothing listens.
std::string MakeDeadHostSocket(const std::string& folder) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const std::string path = folder + "/" + std::to_string(child) + ".sock";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::close(fd);
  return path;
}

// The socket this process serves on, wherever the library put it.
std::string ServedSocket(const std::vector<std::string>& folders) {
  const std::string name = std::to_string(::getpid()) + ".sock";
  for (const std::string& folder : folders) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
      if (entry.is_directory() && Exists(entry.path() / name)) return entry.path() / name;
      if (entry.path().filename() == name) return entry.path();
    }
  }
  return {};
}

// Takes the shared name in a /tmp of this process's own (a mount namespace with a tmpfs on
// /tmp), handing it to another user. False when this process may not do so.
bool TakeSharedNameAsAnotherUser() {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || nobody == nullptr || ::unshare(CLONE_NEWNS) != 0) return false;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (::mount("tmpfs", "/tmp", "tmpfs", 0, "size=64m,mode=1777") != 0) return false;
  const std::string taken = SharedTmpSocketFolder("/tmp");
  return ::mkdir(taken.c_str(), 0777) == 0 && ::chmod(taken.c_str(), 0777) == 0 &&
         ::chown(taken.c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
}

}  // namespace

// The host child. Modes: "runtime-dir" (XDG_RUNTIME_DIR set), "temp-folder" (not set),
// "taken-name" (not set, and another user holds the shared name). It leaves dead hosts'
// sockets where its server will look, sets a store up, starts a runtime that never reads
// its parameter file, prints one line of JSON with what the parent checks, and exits.
int RunHostChild(const std::string& mode) {
  if (mode == "taken-name") {
    // A /tmp of the child's own would hide a build that lies under /tmp, the library with it.
    const std::string self = fs::canonical("/proc/self/exe").string();
    if (self.rfind("/tmp/", 0) == 0) {
      std::printf("{\"skip\":\"the build lies under /tmp, which this case replaces\"}\n");
      return 0;
    }
    if (!TakeSharedNameAsAnotherUser()) {
      std::printf("{\"skip\":\"no private /tmp can be mounted here\"}\n");
      return 0;
    }
  }
  LoadWorld world(mode == "runtime-dir");
  std::vector<std::string> stale;
  std::string stale_folder;
  if (mode == "runtime-dir") {
    const std::string folder = world.env().root() + "/run/veltor.socks";
    ::mkdir(folder.c_str(), 0700);
    stale.push_back(MakeDeadHostSocket(folder));
  } else {
    stale_folder = MakeTemporarySocketFolder("/tmp");
    stale.push_back(MakeDeadHostSocket(stale_folder));
  }
  const std::string go = world.plans_dir() + "/go";
  world.host().Watch(kWaiting);
  world.WritePlan(json{{"appid", kWaiting}, {"fate", "never_connect"}, {"go_dir", go}});
  bool started = world.Init();
  // (A runtime that waits in a /tmp of the child's own could never be let go from outside.)
  if (mode != "taken-name") {
    started = started && world.sdk().veltor_start_applet(LoadWorld::kStore, kWaiting) == VELTOR_OK;
  }
  const std::string config = world.env().data_root() + "/config";
  json files = json::array();
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(config, error)) files.push_back(entry.path());
  const std::string socket = ServedSocket({world.env().root() + "/run", "/tmp"});
  const json line{{"started", started}, {"socket", socket}, {"parameter_files", files}, {"stale", stale},
                  {"stale_folder", stale_folder}, {"go", go}, {"root", world.env().root()},
                  {"stale_gone", !Exists(stale.front())}};
  std::printf("%s\n", line.dump().c_str());
  std::fflush(stdout);
  world.sdk().veltor_close_all_applet();
  // The exit handlers run: the library's unload hook among them.
  std::exit(0);
}

namespace {

// Runs a host child in `mode` until it exits; the line it printed.
json RunHost(const std::string& mode) {
  // The child's runtimes outlive it: they become this process's children, to be reaped here.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  int out[2];
  if (::pipe(out) != 0) return json();
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::execl("/proc/self/exe", "load_test", "--host-child", mode.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  // The library greets on the standard output first; the child's own line is JSON. The
  // runtimes it spawned share that output, so the line is read, not the output's end.
  std::string text;
  json found;
  char byte = 0;
  while (found.is_null() && ::read(out[0], &byte, 1) == 1) {
    if (byte != '\n') {
      text += byte;
      continue;
    }
    if (!text.empty() && text.front() == '{') found = json::parse(text, nullptr, false);
    text.clear();
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return found;
}

// Lets the child's runtimes go (the one that waits finds the host gone and ends), waits for
// them (this process reaps them: see RunHost) and removes the child's world.
void Release(const json& host) {
  ::mkdir(host.value("go", "").c_str(), 0700);
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < end) {
    const pid_t reaped = ::waitpid(-1, nullptr, WNOHANG);
    if (reaped < 0) break;  // no child left
    if (reaped == 0) std::this_thread::sleep_for(20ms);
  }
  std::error_code ignored;
  fs::remove_all(host.value("root", ""), ignored);
}

struct LeftCase {
  const char* name;
  const char* mode;
  bool own_folder;  // the socket's folder was made for that host alone
};

class NothingLeftBehind : public ::testing::TestWithParam<LeftCase> {};

TEST_P(NothingLeftBehind, TheHostsEndTakesItsSocketAndUnreadFilesAndDeadHostsSocketsAreCleared) {
  const json host = RunHost(GetParam().mode);
  ASSERT_TRUE(host.is_object()) << host;
  EXPECT_TRUE(host.value("started", false)) << host;
  const std::string socket = host.value("socket", "");
  ASSERT_FALSE(socket.empty()) << host;
  // While it ran, the parameter file of the runtime that never read it was there.
  ASSERT_FALSE(host["parameter_files"].empty()) << host;
  EXPECT_TRUE(host.value("stale_gone", false)) << host;

  EXPECT_FALSE(Exists(socket)) << socket;
  if (GetParam().own_folder) {
    EXPECT_FALSE(Exists(fs::path(socket).parent_path())) << socket;
  }
  for (const json& file : host["parameter_files"]) EXPECT_FALSE(Exists(file.get<std::string>())) << file;
  for (const json& stale : host["stale"]) EXPECT_FALSE(Exists(stale.get<std::string>())) << stale;
  if (!host.value("stale_folder", "").empty()) {
    EXPECT_FALSE(Exists(host.value("stale_folder", "")));
  }
  Release(host);
}

INSTANTIATE_TEST_SUITE_P(Cases, NothingLeftBehind,
                         ::testing::Values(LeftCase{"InTheRuntimeFolder", "runtime-dir", false},
                                           LeftCase{"InAFolderOfItsOwn", "temp-folder", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SharedSocketName, TakenByAnotherUserItDoesNotKeepTheServerOut) {
  const json host = RunHost("taken-name");
  ASSERT_TRUE(host.is_object()) << host;
  if (host.contains("skip")) GTEST_SKIP() << host["skip"];
  // The set-up's runtime reached the server (the set-up waits for it to announce itself),
  // through a socket of the host's own.
  EXPECT_TRUE(host.value("started", false)) << host;
  const std::string socket = host.value("socket", "");
  EXPECT_FALSE(socket.empty());
  EXPECT_NE(socket.rfind(SharedTmpSocketFolder("/tmp") + "/", 0), 0u) << socket;
  // Its /tmp went with its mount namespace; only its world outside /tmp is left to remove.
  Release(host);
}

}  // namespace
}  // namespace veltor_test
