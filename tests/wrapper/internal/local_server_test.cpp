// The socket server's own failures: a path that does not fit, and a process out of
// descriptors.
#include "local_server.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "client_manager.h"
#include "ipc_connection.h"
#include "ipc_frame.h"
#include "runtime_link.h"
#include "temp_dir.h"
#include "veltor_api.h"

namespace {

using namespace com::quandrel::veltor::platform;
using nlohmann::json;

std::string PathOfLength(const veltor_test::TempDir& dir, std::size_t length) {
  std::string path = dir.path() + "/";
  path += std::string(length - path.size() - 5, 'p') + ".sock";
  return path;
}

TEST(LocalServer, PathThatDoesNotFitAnAddressIsRefusedNeverCut) {
  veltor_test::TempDir dir;
  const std::size_t longest = sizeof(sockaddr_un::sun_path) - 1;
  const std::string too_long = PathOfLength(dir, longest + 1);
  EXPECT_LT(OpenListeningSocket(too_long), 0);
  EXPECT_FALSE(StartServerThread(too_long));
  EXPECT_NE(::access(too_long.substr(0, longest).c_str(), F_OK), 0);  // nothing bound at a cut path

  const std::string fits = PathOfLength(dir, longest);
  const int server = OpenListeningSocket(fits);
  EXPECT_GE(server, 0);
  if (server >= 0) ::close(server);
}

// Descriptors the test holds until the accept loop has met EMFILE.
class DescriptorFiller {
 public:
  // Lowers the soft limit (so that filling takes few descriptors) and fills the table.
  void Fill(int template_fd) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 256);
    ::setrlimit(RLIMIT_NOFILE, &low);
    for (int fd = ::dup(template_fd); fd >= 0; fd = ::dup(template_fd)) held_.push_back(fd);
  }
  void Release() {
    for (int fd : held_) ::close(fd);
    held_.clear();
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }

 private:
  rlimit saved_{};
  std::vector<int> held_;
};

void SignalBound(LifecycleType, const char*, void* user_data) {
  static_cast<std::promise<void>*>(user_data)->set_value();
}

TEST(LocalServer, AcceptLoopOutOfDescriptorsBacksOffAndServesOn) {
  veltor_test::TempDir dir;
  const std::string path = dir / "s.sock";
  const int server = OpenListeningSocket(path);
  ASSERT_GE(server, 0);
  const std::string appid = "vtappafteremfile1";
  static std::promise<void> bound;  // outlives the worker that sets it
  ASSERT_EQ(veltor_register_lifecycle(appid.c_str(), kLifecycleStarted, SignalBound, &bound), 0);

  veltor_test::RuntimeLink runtime;
  runtime.appid = appid;
  ASSERT_TRUE(runtime.Open());  // its socket exists before the table is full
  DescriptorFiller filler;
  std::promise<void> backed_off;
  int back_offs = 0;
  std::thread loop([&] {
    AcceptLoop(server, [&] {
      if (back_offs++ == 0) {
        filler.Release();
        backed_off.set_value();
      }
    });
  });
  // Connecting needs no descriptor of the test's own once the socket is made, so the table
  // stays full for the accept loop, whatever other threads of the process do meanwhile.
  filler.Fill(runtime.fd());
  const bool connected = runtime.Connect(path);
  EXPECT_TRUE(connected);
  if (!connected) {
    filler.Release();
    ::shutdown(server, SHUT_RDWR);
    loop.join();
    return;
  }
  const bool met_emfile = backed_off.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  if (!met_emfile) filler.Release();
  EXPECT_TRUE(met_emfile);

  // The loop went on: the waiting connection is served.
  runtime.Send("init", json{{"appid", appid}, {"appstore", "s"}, {"identify", "after"}});
  EXPECT_EQ(bound.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  ::shutdown(server, SHUT_RDWR);  // ends the loop
  loop.join();
}

// Whatever app ids a runtime announced on its connection, each client bound to it ends with
// it: none keeps the ended link (and its workers) registered.
struct AnnouncementCase {
  const char* name;
  std::vector<json> envelopes;
  std::vector<std::string> ids;  // none of them may stay registered
};

void PrintTo(const AnnouncementCase& announcement, std::ostream* out) { *out << announcement.name; }

class AnnouncedIds : public ::testing::TestWithParam<AnnouncementCase> {};

TEST_P(AnnouncedIds, EveryClientOfTheConnectionEndsWithIt) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  auto connection = std::make_shared<IpcConnection>(fds[0]);
  const std::weak_ptr<IpcConnection> watch = connection;
  std::string stream;
  for (const json& envelope : GetParam().envelopes) stream += EncodeFrame(envelope).value();
  ASSERT_EQ(::write(fds[1], stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
  ::shutdown(fds[1], SHUT_WR);
  WorkerThread(std::move(connection));
  for (const std::string& id : GetParam().ids) EXPECT_FALSE(ClientManager::Instance()->Exists(id)) << id;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!watch.expired() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(watch.expired()) << "the ended connection is still held";
  ::close(fds[1]);
}

json Init(const json& appid, json data = json::object()) {
  json envelope{{"type", "init"}, {"data", std::move(data)}};
  if (!appid.is_null()) envelope["appid"] = appid;
  return envelope;
}

INSTANTIATE_TEST_SUITE_P(
    LocalServer, AnnouncedIds,
    ::testing::Values(
        AnnouncementCase{"TwoAppIds", {Init("vtappann1"), Init("vtappann2")}, {"vtappann1", "vtappann2"}},
        AnnouncementCase{"NoAppId", {Init(nullptr)}, {""}},
        AnnouncementCase{"PendingTwice", {Init("pending_8"), Init("pending_8")}, {}},
        AnnouncementCase{"PendingNotTakenOver",
                         {Init("pending_7"), Init("vtappann3", json{{"pending_appid", "pending_other"}})},
                         {"vtappann3"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
