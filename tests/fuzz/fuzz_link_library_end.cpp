// The library's end of the link: one connection's reader thread body reads a stream that a
// peer writes into a socket pair, binds the connection on "init" and routes every message to
// the registry, whose handlers answer through host callbacks registered here. The peer takes
// whatever the library writes back. When the stream ends, the library must let go of the
// connection within a bound: no client may keep a link that has ended. Before the next input
// the target waits (within the bound) for the worker threads of the ended clients to finish
// their last jobs, so that the leak check after each input sees a quiet library.
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "ipc_connection.h"
#include "link_input.h"
#include "local_server.h"
#include "veltor_api.h"

namespace {

using com::quandrel::veltor::platform::IpcConnection;
using com::quandrel::veltor::platform::WorkerThread;

constexpr auto kReleaseBound = std::chrono::seconds(10);
// Workers finish their last jobs within milliseconds; a thread still there after this serves
// the process from now on.
constexpr auto kQuietBound = std::chrono::seconds(3);

// The host's side: every API and proxy call is answered at once with what it was sent.
VelTorParams AnswerOf(const char* params) {
  VelTorParams answer = veltor_build_params(params != nullptr ? params : "");
  return answer != nullptr ? answer : veltor_create_params();
}

void HostApi(const char* /*api*/, const char* params, void* /*user_data*/, int callback_id) {
  VelTorParams answer = AnswerOf(params);
  if (callback_id % 2 == 0) {
    veltor_callback_success(callback_id, answer);
  } else {
    veltor_callback_failure(callback_id, answer);
  }
  veltor_destory_params(answer);
}

void HostProxy(const char* /*appid*/, const char* /*method*/, void* /*user_data*/, int callback_id,
               const char* params) {
  VelTorParams answer = AnswerOf(params);
  veltor_callback_res(callback_id, answer);
  veltor_destory_params(answer);
}

void HostLifecycle(LifecycleType /*event*/, const char* /*appid*/, void* /*user_data*/) {}

// The threads of this process.
int ThreadCount() {
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  int count = 0;
  while (const dirent* entry = ::readdir(tasks)) count += entry->d_name[0] != '.' ? 1 : 0;
  ::closedir(tasks);
  return count;
}

template <typename Done>
bool AwaitBound(Done done, std::chrono::seconds bound = kReleaseBound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// The runtime's side of the socket: writes the stream, then half-closes and reads until the
// library's end is closed. False when the library never closes it.
bool PlayPeer(int fd, const std::string& stream) {
  std::size_t written = 0;
  bool half_closed = false;
  char sink[65536];
  const auto deadline = std::chrono::steady_clock::now() + kReleaseBound;
  for (;;) {
    if (written == stream.size() && !half_closed) {
      ::shutdown(fd, SHUT_WR);
      half_closed = true;
    }
    pollfd ready{fd, static_cast<short>(POLLIN | (half_closed ? 0 : POLLOUT)), 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (::poll(&ready, 1, static_cast<int>(left.count())) < 0) continue;
    if ((ready.revents & POLLOUT) != 0) {
      const ssize_t sent = ::send(fd, stream.data() + written, stream.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) {
        written += static_cast<std::size_t>(sent);
      } else if (sent < 0 && errno != EAGAIN && errno != EINTR) {
        written = stream.size();  // the library ended the link first
      }
    }
    if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t got = ::recv(fd, sink, sizeof(sink), MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // A start road that a message leads to may start the library's socket server; its socket
  // file goes with this process.
  std::atexit([] {
    if (com::quandrel::veltor::platform::ServerRunning()) {
      ::unlink(com::quandrel::veltor::platform::CurrentSocketPath().c_str());
    }
  });
  veltor_register_api(kVelTorAppletApi, "getHostInfo,echo,answer", HostApi, nullptr);
  veltor_register_api(kVelTorWebViewApi, "getHostInfo,echo,answer", HostApi, nullptr);
  veltor_register_proxy("getCookie", HostProxy, nullptr);
  veltor_register_proxy("notify", HostProxy, nullptr);
  veltor_register_lifecycle("vtapp1", kLifecycleAny, HostLifecycle, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string stream = LinkStreamOf(std::string_view(reinterpret_cast<const char*>(data), size));
  const int threads_before = ThreadCount();
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  auto connection = std::make_shared<IpcConnection>(fds[0]);
  const std::weak_ptr<IpcConnection> watch = connection;
  bool closed = false;
  std::thread peer([&] { closed = PlayPeer(fds[1], stream); });
  WorkerThread(std::move(connection));
  peer.join();
  ::close(fds[1]);
  // The end of the stream was seen; the clients let go of the connection soon after (their
  // workers may still be finishing a job), and their workers end once the jobs have run.
  if (!closed || !AwaitBound([&watch] { return watch.expired(); })) {
    Fail("the library kept a connection whose stream had ended");
  }
  // Threads that serve the process from now on (the local server a start road began, the
  // fuzzer's own) count from here.
  static int settled = 0;
  settled = std::max(settled, threads_before);
  if (!AwaitBound([] { return ThreadCount() <= settled; }, kQuietBound)) settled = ThreadCount();
  return 0;
}
