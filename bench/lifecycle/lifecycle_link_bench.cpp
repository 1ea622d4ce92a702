// Round trips between a host and the runtime's end of the link, 1 KiB payloads where the
// message carries one. Prints p50/p99 and ratios, asserts nothing:
//   (a) bare echo: the frame bytes of a 1 KiB host request echoed over a Unix socket
//   (b) "applet_info" asked through the SDK library and answered by the real runtime (a running
//       sample applet against the stand-in platform server)  vs  the same question answered by
//       the fake runtime of the library's tests
// Each road of (b) runs in a child process of this program (the library keeps its state for a
// process's life). Usage: lifecycle_link_bench [round trips]   (default 2000)
#include <QCoreApplication>
#include <QProcess>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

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

void PrintFigures(const Figures& figures) { std::printf("%.3f %.3f\n", figures.p50_us, figures.p99_us); }

// The real runtime: a sample applet running, then the host asks.
int RealRoad(int round_trips) {
  veltor_test::HostWorld world;
  if (world.Init(json{{"preload_process_number", 0}}) != VELTOR_OK) return 1;
  if (world.Start(kOnePage).empty() || !world.WaitLifecycle(kLifecycleDomReady, kOnePage)) return 1;
  world.sdk().veltor_set_log_level("error");
  PrintFigures(AskAppletInfo(world.sdk(), kOnePage, round_trips));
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
  PrintFigures(AskAppletInfo(sdk, kFakeApplet, round_trips));
  sdk.veltor_close_all_applet();
  return 0;
}

// A child run of one road: its p50 and p99 in microseconds, or nothing.
bool RunRoad(const char* road, int round_trips, Figures* figures) {
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--road"), QString::fromLatin1(road), QString::number(round_trips)});
  if (!child.waitForFinished(600000) || child.exitCode() != 0) return false;
  const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
  return std::sscanf(lines.last().constData(), "%lf %lf", &figures->p50_us, &figures->p99_us) == 2;
}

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

void PrintRow(const char* road, const Figures& figures) {
  std::printf("%-34s %10.1f %10.1f\n", road, figures.p50_us, figures.p99_us);
}

void PrintRatio(const char* name, const Figures& road, const Figures& base) {
  std::printf("%-34s %9.2fx %9.2fx\n", name, road.p50_us / base.p50_us, road.p99_us / base.p99_us);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 4 && std::string(argv[1]) == "--road") {
    const int round_trips = std::max(1, std::atoi(argv[3]));
    return std::string(argv[2]) == "real" ? RealRoad(round_trips) : FakeRoad(round_trips);
  }
  const int round_trips = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  Figures real;
  Figures fake;
  if (!RunRoad("fake", round_trips, &fake) || !RunRoad("real", round_trips, &real)) {
    std::fprintf(stderr, "a road did not run\n");
    return 1;
  }
  const Figures bare = BareEcho(round_trips);
  std::printf("%d round trips per road\n%-34s %10s %10s\n", round_trips, "road", "p50 us", "p99 us");
  PrintRow("(a) bare echo, 1 KiB frame", bare);
  PrintRow("(b) applet_info, fake runtime", fake);
  PrintRow("(b) applet_info, real runtime", real);
  PrintRatio("real / fake (aim: at most 1.5x)", real, fake);
  PrintRatio("fake / bare", fake, bare);
  PrintRatio("real / bare", real, bare);
  return 0;
}
