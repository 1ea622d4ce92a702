// Round trips of 1 KiB messages between the SDK library and fake runtimes (host request:
// "invoke_api" out, "success_callback_api" back, result callback on a worker), beside a
// bare Unix-socket echo of the same frame bytes in the same run, and beside the floor of
// the library's design: its four thread hand-offs alone ("4 hops"), and with the four
// seal and open steps of the content codec added ("4 hops+sm"). Prints messages per
// second and p50 round-trip times of each road as ratios to the bare echo, the medians of
// paired rounds with their spread.
// Usage: sdk_link_bench [--iterations N] [--rounds R] [--clients C]
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_stats.h"
#include "ipc_frame.h"
#include "link_round_trips.h"
#include "sealed_text.h"
#include "sdk_environment.h"
#include "sdk_library.h"
#include "temp_dir.h"

namespace {

using veltor_bench::BareEcho;
using veltor_bench::Figures;
using veltor_bench::Measure;
using veltor_bench::ReadExact;
using veltor_bench::Waiter;
using veltor_bench::WriteAll;
using veltor_test::SdkLibrary;

// --- The floor of the library's design: the same threads and hand-offs, none of its work.
// The caller writes a frame and waits; a peer thread answers each frame; a reader thread
// reads the answer and hands it to a worker thread, which wakes the caller: four thread
// hand-offs where the bare echo has two. With `seal`, the frames carry sealed text and the
// four hops seal or open it as the library and a runtime do, still without any JSON.
class HandOffEcho {
 public:
  HandOffEcho(int clients, const std::string& text, bool seal)
      : text_(text), sealed_(*com::quandrel::veltor::platform::SealText(text)), seal_(seal) {
    for (int i = 0; i < clients; ++i) {
      auto link = std::make_unique<Link>();
      int fds[2];
      ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
      link->caller_fd = fds[0];
      link->peer_fd = fds[1];
      Link* raw = link.get();
      link->peer = std::thread([this, raw] { Answer(*raw); });
      link->reader = std::thread([this, raw] { Read(*raw); });
      link->worker = std::thread([raw] { Work(*raw); });
      links_.push_back(std::move(link));
    }
  }
  ~HandOffEcho() {
    for (auto& link : links_) {
      ::shutdown(link->caller_fd, SHUT_RDWR);
      link->peer.join();
      link->reader.join();
      link->worker.join();
      ::close(link->caller_fd);
      ::close(link->peer_fd);
    }
  }

  void RoundTrip(int client) {
    Link& link = *links_[client];
    link.waiter.Reset();
    WriteFrame(link.caller_fd, seal_ ? *com::quandrel::veltor::platform::SealText(text_) : sealed_);
    link.waiter.Wait();
  }

 private:
  struct Link {
    int caller_fd = -1;
    int peer_fd = -1;
    std::thread peer, reader, worker;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> jobs;
    bool stopped = false;
    Waiter waiter;
  };

  static bool WriteFrame(int fd, const std::string& body) {
    const auto size = static_cast<std::uint32_t>(body.size());
    std::string frame{static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                      static_cast<char>(size)};
    frame += body;
    return WriteAll(fd, frame.data(), frame.size());
  }
  static bool ReadFrame(int fd, std::string& body) {
    unsigned char header[4];
    if (!ReadExact(fd, reinterpret_cast<char*>(header), sizeof(header))) return false;
    body.resize(com::quandrel::veltor::platform::DecodeFrameLength(header));
    return ReadExact(fd, body.data(), body.size());
  }

  void Answer(Link& link) {
    std::string body;
    while (ReadFrame(link.peer_fd, body)) {
      if (seal_) body = *com::quandrel::veltor::platform::SealText(*com::quandrel::veltor::platform::OpenSealedText(body));
      if (!WriteFrame(link.peer_fd, body)) break;
    }
    ::shutdown(link.peer_fd, SHUT_RDWR);
  }
  void Read(Link& link) {
    std::string body;
    while (ReadFrame(link.caller_fd, body)) {
      if (seal_) body = *com::quandrel::veltor::platform::OpenSealedText(body);
      {
        std::lock_guard<std::mutex> lock(link.mutex);
        link.jobs.push_back(std::move(body));
      }
      link.wake.notify_one();
    }
    {
      std::lock_guard<std::mutex> lock(link.mutex);
      link.stopped = true;
    }
    link.wake.notify_one();
  }
  static void Work(Link& link) {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(link.mutex);
        link.wake.wait(lock, [&] { return !link.jobs.empty() || link.stopped; });
        if (link.jobs.empty()) return;
        link.jobs.pop_front();
      }
      link.waiter.Wake();
    }
  }

  const std::string text_;
  const std::string sealed_;
  const bool seal_;
  std::vector<std::unique_ptr<Link>> links_;
};

// --- The library: host requests answered by fake runtimes.
void Answered(const char*, void* user_data) { static_cast<Waiter*>(user_data)->Wake(); }


std::atomic<int> g_started{0};
std::mutex g_started_mutex;
std::condition_variable g_started_changed;

void Started(LifecycleType, const char*, void*) {
  ++g_started;
  g_started_changed.notify_all();
}

std::string AppId(int index) {
  char id[32];
  std::snprintf(id, sizeof(id), "vtbenchruntime%04d", index);
  return id;
}

// The number after `name` on the command line, or `fallback`.
int Option(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == name) return std::max(1, std::atoi(argv[i + 1]));
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = Option(argc, argv, "--iterations", 4000);
  const int rounds = Option(argc, argv, "--rounds", 5);
  // Only this many clients (for profiling one case); both 1 and 16 by default.
  const int only_clients = Option(argc, argv, "--clients", 0);
  veltor_test::SdkEnvironment environment(VELTOR_FAKE_RUNTIME);
  SdkLibrary sdk(VELTOR_SDK_LIBRARY);
  constexpr int kMostRuntimes = 16;
  for (int i = 0; i < kMostRuntimes; ++i) {
    sdk.veltor_register_lifecycle(AppId(i).c_str(), kLifecycleStarted, Started, nullptr);
  }
  sdk.veltor_set_log_level("error");
  if (sdk.veltor_init_with_json("bench", environment.StoreConfig().dump().c_str()) != 0) return 1;
  for (int i = 0; i < kMostRuntimes; ++i) sdk.veltor_start_applet("bench", AppId(i).c_str());
  {
    std::unique_lock<std::mutex> lock(g_started_mutex);
    if (!g_started_changed.wait_for(lock, std::chrono::seconds(60), [] { return g_started == kMostRuntimes; })) {
      std::fprintf(stderr, "runtimes did not start\n");
      return 1;
    }
  }

  const std::string payload(1024, 'p');
  // The bare echo moves exactly the bytes of the library's request frame.
  const std::string request_text = com::quandrel::veltor::platform::DumpCompact(nlohmann::json{
      {"type", "invoke_api"}, {"data", {{"api_name", "echo"}, {"params", payload}, {"callbackid", 1000000}}}});
  const std::size_t frame_size = com::quandrel::veltor::platform::kFrameHeaderSize +
                                 com::quandrel::veltor::platform::SealText(request_text)->size();
  veltor_test::TempDir socket_dir;
  std::printf("1 KiB round trips, %d per client and round, %d rounds; frame %zu bytes\n", iterations, rounds,
              frame_size);
  for (int clients : {1, kMostRuntimes}) {
    if (only_clients != 0 && clients != only_clients) continue;
    const int per_client = clients == 1 ? iterations : std::max(1, iterations / 4);
    std::vector<Waiter> waiters(clients);
    auto library_trip = [&](int client) {
      Waiter& waiter = waiters[client];
      waiter.Reset();
      sdk.veltor_invoke_api(kVelTorAppletApi, AppId(client).c_str(), "echo", payload.c_str(), Answered, &waiter);
      waiter.Wait();
    };
    Measure(clients, std::max(1, per_client / 10), library_trip);  // warm-up
    BareEcho echo(socket_dir / ("echo" + std::to_string(clients) + ".sock"), clients, frame_size);
    HandOffEcho floor(clients, request_text, false);
    HandOffEcho sealed_floor(clients, request_text, true);
    // The roads take turns, round by round.
    std::vector<double> library, bare, hops, sealed_hops, library_p50, bare_p50;
    for (int round = 0; round < rounds; ++round) {
      const Figures l = Measure(clients, per_client, library_trip);
      const Figures b = Measure(clients, per_client, [&](int client) { echo.RoundTrip(client); });
      const Figures h = Measure(clients, per_client, [&](int client) { floor.RoundTrip(client); });
      const Figures hs = Measure(clients, per_client, [&](int client) { sealed_floor.RoundTrip(client); });
      library.push_back(l.messages_per_second);
      bare.push_back(b.messages_per_second);
      hops.push_back(h.messages_per_second);
      sealed_hops.push_back(hs.messages_per_second);
      library_p50.push_back(l.p50_us);
      bare_p50.push_back(b.p50_us);
    }
    const std::string who = std::to_string(clients) + (clients == 1 ? " client" : " clients");
    veltor_bench::PrintRatioRow((who + ": library msgs/s vs bare echo").c_str(), library, bare, "/s",
                                clients == 1 ? ">= 0.50x" : ">= 0.60x");
    veltor_bench::PrintRatioRow((who + ": library p50 vs bare echo").c_str(), library_p50, bare_p50, "us", "none");
    veltor_bench::PrintRatioRow((who + ": floor, 4 hand-offs, msgs/s vs bare").c_str(), hops, bare, "/s", "none");
    veltor_bench::PrintRatioRow((who + ": floor, 4 hand-offs+seals, msgs/s vs bare").c_str(), sealed_hops, bare, "/s",
                                "none");
  }
  sdk.veltor_close_all_applet();
  return 0;
}
