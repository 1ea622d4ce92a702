// Round trips between a host and the runtime's end of the link, 1 KiB payloads where the
// message carries one. Prints p50/p99 and ratios of paired rounds, asserts nothing:
//   (a) bare echo: the frame bytes of a 1 KiB host request echoed over a Unix socket
//   (b) "applet_info" asked through the SDK library and answered by the real runtime (a running
//       sample applet against the stand-in platform server, started as a host starts it)  vs
//       the same question answered by the fake runtime of the library's tests
// Each road of (b) runs in a child process of this program (the library keeps its state for a
// process's life) that stays up and measures one round whenever asked; the roads take turns.
// Usage: lifecycle_link_bench [round trips [rounds]]   (default 2000 round trips, 5 rounds)
#include <QCoreApplication>
#include <QProcess>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_stats.h"
#include "event_waits.h"
#include "host_world.h"
#include "ipc_frame.h"
#include "link_round_trips.h"
#include "sdk_environment.h"
#include "sdk_library.h"
#include "sealed_text.h"
#include "temp_dir.h"

namespace {

using nlohmann::json;
using veltor_bench::Figures;
using veltor_bench::Measure;
using veltor_bench::Waiter;

const std::string kOnePage = VELTOR_SAMPLE_ID_ONE_PAGE;
constexpr char kFakeApplet[] = "vtbenchappletinfo01";

void Answered(const char*, void* user_data) { static_cast<Waiter*>(user_data)->Wake(); }

Figures AskAppletInfo(veltor_test::SdkLibrary& sdk, const std::string& appid, int round_trips) {
  Waiter waiter;
  auto trip = [&](int) {
    waiter.Reset();
    sdk.veltor_applet_info(appid.c_str(), Answered, &waiter);
    waiter.Wait();
  };
  Measure(1, std::max(1, round_trips / 10), trip);  // warm-up
  return Measure(1, round_trips, trip);
}

// A road's child: prints "ready" once the road is up, then measures one round for each line
// "go" on its standard input and prints its p50 and p99; the input's end ends it.
void ServeRounds(const std::function<Figures()>& round) {
  std::printf("ready\n");
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    if (line != "go") continue;
    const Figures figures = round();
    std::printf("%.3f %.3f\n", figures.p50_us, figures.p99_us);
    std::fflush(stdout);
  }
}

// The real runtime: a sample applet running, then the host asks.
int RealRoad(int round_trips) {
  veltor_test::HostWorld world;
  if (world.Init(json{{"preload_process_number", 0}}) != VELTOR_OK) return 1;
  if (world.Start(kOnePage, json::object(), veltor_test::HostWorld::kStore, false).empty() ||
      !world.WaitLifecycle(kLifecycleDomReady, kOnePage)) {
    return 1;
  }
  world.sdk().veltor_set_log_level("error");
  ServeRounds([&] { return AskAppletInfo(world.sdk(), kOnePage, round_trips); });
  world.sdk().veltor_close_all_applet();
  return 0;
}

std::atomic<bool> g_fake_started{false};
void FakeStarted(LifecycleType, const char*, void*) { g_fake_started = true; }

// The library's fake runtime answering the same question.
int FakeRoad(int round_trips) {
  veltor_test::SdkEnvironment environment(VELTOR_FAKE_RUNTIME);
  veltor_test::SdkLibrary sdk(VELTOR_SDK_LIBRARY);
  sdk.veltor_register_lifecycle(kFakeApplet, kLifecycleStarted, FakeStarted, nullptr);
  sdk.veltor_set_log_level("error");
  const int init = sdk.veltor_init_with_json("bench", environment.StoreConfig().dump().c_str());
  const int start = init == 0 ? sdk.veltor_start_applet("bench", kFakeApplet) : init;
  if (start != 0) {
    std::fprintf(stderr, "the fake runtime did not start: %d\n", start);
    return 1;
  }
  const auto deadline = veltor_bench::Clock::now() + std::chrono::seconds(60);
  while (!g_fake_started && veltor_bench::Clock::now() < deadline) std::this_thread::yield();
  if (!g_fake_started) return 1;
  ServeRounds([&] { return AskAppletInfo(sdk, kFakeApplet, round_trips); });
  sdk.veltor_close_all_applet();
  return 0;
}

// One road's child process, asked for a round at a time.
class Road {
 public:
  bool Start(const char* road, int round_trips) {
    child_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child_.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--road"), QString::fromLatin1(road), QString::number(round_trips)});
    // The library says a word of its own when it loads.
    for (std::string line = ReadLine(); !line.empty(); line = ReadLine()) {
      if (line == "ready") return true;
    }
    return false;
  }
  bool Round(Figures* figures) {
    child_.write("go\n");
    for (std::string line = ReadLine(); !line.empty(); line = ReadLine()) {
      if (std::sscanf(line.c_str(), "%lf %lf", &figures->p50_us, &figures->p99_us) == 2) return true;
    }
    return false;
  }
  void Stop() {
    child_.closeWriteChannel();
    if (!child_.waitForFinished(120000)) child_.kill();
  }

 private:
  std::string ReadLine() {
    while (!child_.canReadLine()) {
      if (!child_.waitForReadyRead(600000)) return std::string();
    }
    return child_.readLine().trimmed().toStdString();
  }

  QProcess child_;
};

Figures BareEcho(int round_trips) {
  const std::string request = com::quandrel::veltor::platform::DumpCompact(
      json{{"type", "invoke_api"}, {"data", {{"api_name", "echo"}, {"params", std::string(1024, 'p')}, {"callbackid", 1}}}});
  const std::size_t frame_size =
      com::quandrel::veltor::platform::kFrameHeaderSize + com::quandrel::veltor::platform::SealText(request)->size();
  veltor_test::TempDir folder;
  veltor_bench::BareEcho echo(folder / "echo.sock", 1, frame_size);
  Measure(1, std::max(1, round_trips / 10), [&](int client) { echo.RoundTrip(client); });
  return Measure(1, round_trips, [&](int client) { echo.RoundTrip(client); });
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 4 && std::string(argv[1]) == "--road") {
    const int round_trips = std::max(1, std::atoi(argv[3]));
    return std::string(argv[2]) == "real" ? RealRoad(round_trips) : FakeRoad(round_trips);
  }
  const int round_trips = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  Road fake_road;
  Road real_road;
  if (!fake_road.Start("fake", round_trips) || !real_road.Start("real", round_trips)) {
    std::fprintf(stderr, "a road did not start\n");
    return 1;
  }
  std::vector<double> fake_p50, real_p50, bare_p50, fake_p99, real_p99;
  for (int round = 0; round < rounds; ++round) {
    Figures fake;
    Figures real;
    if (!fake_road.Round(&fake) || !real_road.Round(&real)) {
      std::fprintf(stderr, "a road did not run\n");
      return 1;
    }
    fake_p50.push_back(fake.p50_us);
    fake_p99.push_back(fake.p99_us);
    real_p50.push_back(real.p50_us);
    real_p99.push_back(real.p99_us);
    bare_p50.push_back(BareEcho(round_trips).p50_us);
  }
  fake_road.Stop();
  real_road.Stop();
  std::printf("%d rounds of %d round trips per road (medians; ratios of paired rounds)\n", rounds, round_trips);
  veltor_bench::PrintRatioRow("applet_info p50, real runtime vs fake runtime", real_p50, fake_p50, "us", "<= 1.2x");
  veltor_bench::PrintRatioRow("applet_info p99, real runtime vs fake runtime", real_p99, fake_p99, "us", "none");
  veltor_bench::PrintRatioRow("applet_info p50, fake runtime vs bare 1 KiB echo", fake_p50, bare_p50, "us", "none");
  veltor_bench::PrintRatioRow("applet_info p50, real runtime vs bare 1 KiB echo", real_p50, bare_p50, "us", "none");
  return 0;
}
