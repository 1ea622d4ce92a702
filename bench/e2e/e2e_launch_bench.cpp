// Launch benchmark of the whole system: a host drives the SDK library, which starts the real
// runtime against the stand-in platform server. Prints medians and their ratios against
// references measured in the same run; asserts nothing.
//   cold launch (stored packages), start to the first dom_ready  vs  a bare view showing the page
//   pre-started launch                                           vs  a cold launch
//   PSS of the runtime's processes (service view + one page)     vs  a bare program with two views
// Also, with no aim: the first-ever launch (downloads included).
// Usage: e2e_launch_bench [runs]   (default 5)
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "event_waits.h"
#include "host_world.h"
#include "temp_dir.h"
#include "bench_pss.h"
#include "bench_stats.h"

namespace {

using nlohmann::json;
using veltor_test::HostWorld;
using Clock = std::chrono::steady_clock;

const std::string kOnePage = VELTOR_SAMPLE_ID_ONE_PAGE;
const std::string kCopy = VELTOR_SAMPLE_ID_ONE_PAGE_COPY;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Closes the applet and waits until its runtime has ended.
void Close(HostWorld& world, const std::string& appid) {
  const std::optional<veltor_test::Runtime> runtime = world.RuntimeFor(appid);
  world.sdk().veltor_close_applet(appid.c_str());
  if (runtime) veltor_test::WaitForProcessEnd(runtime->pid);
}

// One launch of `appid`, start to dom_ready, in ms (negative: it did not come).
double TimedLaunch(HostWorld& world, const std::string& appid, std::size_t nth,
                   const std::string& store = HostWorld::kStore) {
  const Clock::time_point start = Clock::now();
  if (world.Start(appid, json::object(), store).empty() || !world.WaitLifecycle(kLifecycleDomReady, appid, nth)) return -1;
  return MsSince(start);
}

// The bare view: spawn to "loaded", in ms; with `pss` set, also the tree's PSS meanwhile.
double BareView(int views, long* pss = nullptr) {
  QProcess bare;
  const Clock::time_point start = Clock::now();
  bare.start(QStringLiteral(VELTOR_BARE_VIEW), {QStringLiteral(VELTOR_BARE_PAGE), QString::number(views)});
  QByteArray line;
  while (!line.startsWith("loaded") && (bare.canReadLine() || bare.waitForReadyRead(60000))) {
    if (bare.canReadLine()) line = bare.readLine();
  }
  const double ms = MsSince(start);
  if (pss) *pss = veltor_bench::PssOfTree(static_cast<pid_t>(bare.processId()));
  bare.closeWriteChannel();
  if (!bare.waitForFinished(30000)) bare.kill();
  return line.startsWith("loaded") ? ms : -1;
}

void Row(const char* measure, double value, double reference, const char* unit, const char* aim) {
  std::printf("%-52s %10.1f %s  ref %10.1f %s  ratio %5.2fx  (aim %s)\n", measure, value, unit, reference, unit,
              reference > 0 ? value / reference : 0.0, aim);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  HostWorld world;
  if (world.Init(json{{"preload_process_number", 0}}) != VELTOR_OK) return 1;

  const double first = TimedLaunch(world, kOnePage, 1);
  Close(world, kOnePage);
  std::vector<double> cold, bare, pre;
  std::vector<long> runtime_pss, bare_pss;
  for (int i = 0; i < runs; ++i) {
    cold.push_back(TimedLaunch(world, kOnePage, static_cast<std::size_t>(i) + 2));
    if (const std::optional<veltor_test::Runtime> runtime = world.RuntimeFor(kOnePage)) {
      runtime_pss.push_back(veltor_bench::PssOfTree(runtime->pid));
    }
    Close(world, kOnePage);
    long pss = 0;
    bare.push_back(BareView(1));
    BareView(2, &pss);
    bare_pss.push_back(pss);
  }

  // Pre-started launches: a second store keeps one runtime waiting after each dom_ready, and
  // each launch takes it.
  if (world.Init(json::object(), "store-pre") == VELTOR_OK && TimedLaunch(world, kCopy, 1, "store-pre") > 0) {
    Close(world, kCopy);
    for (int i = 0; i < runs && world.WaitPendingReady(); ++i) {
      pre.push_back(TimedLaunch(world, kCopy, static_cast<std::size_t>(i) + 2, "store-pre"));
      Close(world, kCopy);
    }
  }

  std::printf("runs: %d (medians)\n", runs);
  std::printf("%-52s %10.1f ms (no aim)\n", "first-ever launch (downloads included)", first);
  Row("cold launch, stored packages, start to dom_ready", veltor_bench::Median(cold), veltor_bench::Median(bare), "ms", "<= 1.3x");
  Row("pre-started launch vs cold launch", veltor_bench::Median(pre), veltor_bench::Median(cold), "ms", "<= 0.3x");
  std::vector<double> rt(runtime_pss.begin(), runtime_pss.end()), bp(bare_pss.begin(), bare_pss.end());
  Row("PSS, runtime (service view + one page) vs two bare views", veltor_bench::Median(rt) / 1024, veltor_bench::Median(bp) / 1024, "MiB",
      "<= 1.2x");
  world.guard().QuitAll();
  return 0;
}
