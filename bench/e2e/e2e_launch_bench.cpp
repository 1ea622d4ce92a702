// Launch benchmark of the whole system: a host drives the SDK library, which starts the real
// runtime against the stand-in platform server. Prints medians and their ratios against
// references measured in the same run; asserts nothing.
//   cold launch (stored packages), start to the first dom_ready  vs  a bare view showing the page
//   pre-started launch                                           vs  a cold launch
//   PSS of the runtime's processes (service view + one page)     vs  a bare program with two views
//   page async API round trip (getStorage), timed in the page  vs  a bare QWebChannel round trip
// Also, with no aim: the first-ever launch (downloads included) and a host-API round trip
// (page to the host's handler in this process and back).
// Each figure is taken `runs` times; the ratios are those of paired runs (median and spread).
// Usage: e2e_launch_bench [runs [--timeline]]   (default 5; each round-trip run is the median of
//        100 calls; --timeline: then the runtime's log of one more cold launch, timed)
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench_pss.h"
#include "bench_stats.h"
#include "dev_tools.h"
#include "event_waits.h"
#include "host_world.h"
#include "sample_page.h"
#include "temp_dir.h"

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
// Started as a host starts it, without the debugging port (its log then at the usual level),
// unless `debugging`.
double TimedLaunch(HostWorld& world, const std::string& appid, std::size_t nth,
                   const std::string& store = HostWorld::kStore, bool debugging = false) {
  const Clock::time_point start = Clock::now();
  if (world.Start(appid, json::object(), store, debugging).empty() ||
      !world.WaitLifecycle(kLifecycleDomReady, appid, nth)) {
    return -1;
  }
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

// The median time of `count` sequential calls of `api` made by the page, timed in the page
// (ms; negative when the page did not finish).
double InPageRoundTrip(const DevTools& dev_tools, const QString& page, const char* api, const json& params, int count,
                       int limit_ms = 300000) {
  dev_tools.Evaluate(page, QStringLiteral("window.__bench = null; (async () => { const t = [];"
                                          " for (let i = 0; i < %1; ++i) { const s = performance.now();"
                                          " await VelChatJSBridge.call(%2, %3); t.push(performance.now() - s); }"
                                          " t.sort((a, b) => a - b); window.__bench = t[t.length >> 1]; })(); true")
                               .arg(count)
                               .arg(QString::fromStdString(json(api).dump()), QString::fromStdString(params.dump())));
  if (!dev_tools.WaitUntil(page, QStringLiteral("window.__bench !== null"), limit_ms)) return -1;
  return dev_tools.Evaluate(page, QStringLiteral("window.__bench")).get<double>();
}

// The bare reference: the same number of sequential QWebChannel calls, timed in the page.
double BareChannel(int count) {
  QProcess bare;
  bare.start(QStringLiteral(VELTOR_BARE_VIEW), {QStringLiteral("--channel"), QString::number(count)});
  QByteArray line;
  while (!line.startsWith("channel") && (bare.canReadLine() || bare.waitForReadyRead(120000))) {
    if (bare.canReadLine()) line = bare.readLine();
  }
  if (!bare.waitForFinished(30000)) bare.kill();
  return line.startsWith("channel") ? line.mid(8).trimmed().toDouble() : -1;
}

struct RoundTrips {
  std::vector<double> storage;
  std::vector<double> channel;
  double host_api = -1;
};

// Round trips in a running one-page applet: its script API getStorage beside a bare channel
// (one median of `count` calls each, `runs` times, taking turns), and the host's API
// "base_setting" once.
RoundTrips MeasureRoundTrips(HostWorld& world, std::size_t nth, int runs, int count) {
  RoundTrips trips;
  const std::string port = world.Start(kOnePage);
  if (port.empty() || !world.WaitLifecycle(kLifecycleDomReady, kOnePage, nth)) return trips;
  // The debugging port stays for the measuring; the log goes back to its usual level.
  world.sdk().veltor_set_log_level("info");
  const DevTools dev_tools(QString::fromStdString(port));
  const QString page = veltor_test::FindSamplePage(dev_tools, "one-page", 60000, false);
  if (!page.isEmpty()) {
    InPageRoundTrip(dev_tools, page, "setStorage", {{"key", "bench"}, {"data", "bench-value"}}, 1);
    InPageRoundTrip(dev_tools, page, "getStorage", {{"key", "bench"}}, count);  // warm, as the bare page is
    for (int i = 0; i < runs; ++i) {
      trips.storage.push_back(InPageRoundTrip(dev_tools, page, "getStorage", {{"key", "bench"}}, count));
      trips.channel.push_back(BareChannel(count));
    }
    trips.host_api = InPageRoundTrip(dev_tools, page, "base_setting", json::object(), count, 20000);
  }
  Close(world, kOnePage);
  return trips;
}

// Waits until the pre-started runtime has finished its own start (its service view loaded
// with the base library), so that a timed launch finds it ready as a host's later launch
// would; false at the limit.
bool WaitPendingIdle(HostWorld& world) {
  if (!world.WaitPendingReady()) return false;
  pid_t pending = 0;
  for (const veltor_test::Runtime& runtime : world.Runtimes()) {
    if (runtime.start.is_object() && runtime.start.value("app_id", "").rfind("pending_", 0) == 0) pending = runtime.pid;
  }
  if (pending == 0) return false;
  return veltor_test::WaitForFiles(
      world.env().data_root(),
      [&] {
        return veltor_test::RuntimeRecords(world.env().data_root(), pending).find("pending runtime ready") !=
               std::string::npos;
      },
      std::chrono::seconds(90));
}

// The runtimes' log lines written since `asked` (ms since the epoch), each with the
// milliseconds since then and the writer's process id: where a launch spends its time.
void PrintLogSince(HostWorld& world, qint64 asked) {
  std::istringstream lines(world.Logs());
  std::vector<std::pair<qint64, std::string>> found;
  for (std::string line; std::getline(lines, line);) {
    // "[yyyy-MM-dd hh:mm:ss.zzz] [L] <pid:0x...> - text"
    if (line.size() < 30 || line[0] != '[') continue;
    const QDateTime at =
        QDateTime::fromString(QString::fromStdString(line.substr(1, 23)), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    const std::string::size_type pid = line.find('<');
    const std::string::size_type text = line.find(" - ");
    if (!at.isValid() || pid == std::string::npos || text == std::string::npos) continue;
    if (at.toMSecsSinceEpoch() < asked) continue;
    found.emplace_back(at.toMSecsSinceEpoch() - asked,
                       line.substr(pid + 1, line.find(':', pid) - pid - 1) + "  " + line.substr(text + 3, 140));
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [ms, text] : found) std::printf("%6lld ms  %s\n", static_cast<long long>(ms), text.c_str());
}

// One more cold launch and, with the second store, one more pre-started launch, each with
// the runtimes' log of it.
void PrintTimelines(HostWorld& world, std::size_t nth, bool pre_store) {
  qint64 asked = QDateTime::currentMSecsSinceEpoch();
  std::printf("timeline of a cold launch with debugging, its log at debug level (%.1f ms to dom_ready):\n",
              TimedLaunch(world, kOnePage, nth, HostWorld::kStore, true));
  PrintLogSince(world, asked);
  Close(world, kOnePage);
  if (!pre_store || !WaitPendingIdle(world)) return;
  // The waiting runtime's log at debug level too.
  world.sdk().veltor_set_log_level("debug");
  asked = QDateTime::currentMSecsSinceEpoch();
  std::printf("timeline of a pre-started launch (%.1f ms to dom_ready):\n", TimedLaunch(world, kCopy, nth - 1, "store-pre"));
  PrintLogSince(world, asked);
  Close(world, kCopy);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const bool timeline = argc > 2 && std::string(argv[2]) == "--timeline";
  HostWorld world;
  world.ServeSampleApis();
  if (world.Init(json{{"preload_process_number", 0}}) != VELTOR_OK) return 1;

  const double first = TimedLaunch(world, kOnePage, 1);
  Close(world, kOnePage);
  // A second store keeps one runtime waiting after each dom_ready; its first launch stores
  // its packages.
  const bool pre_store = world.Init(json::object(), "store-pre") == VELTOR_OK &&
                         TimedLaunch(world, kCopy, 1, "store-pre") > 0;
  if (pre_store) Close(world, kCopy);
  // Each run: a pre-started launch, a cold launch and the bare view, in turn; a launch starts
  // only once the waiting runtime has finished its own start.
  std::vector<double> cold, bare, pre;
  std::vector<long> runtime_pss, bare_pss;
  for (int i = 0; i < runs; ++i) {
    if (pre_store && WaitPendingIdle(world)) {
      pre.push_back(TimedLaunch(world, kCopy, static_cast<std::size_t>(i) + 2, "store-pre"));
      Close(world, kCopy);
    }
    if (pre_store) WaitPendingIdle(world);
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

  const RoundTrips trips = MeasureRoundTrips(world, static_cast<std::size_t>(runs) + 2, runs, 100);

  std::printf("runs: %d (medians; ratios of paired runs, median and spread)\n", runs);
  std::printf("%-58s %9.1f ms (no aim)\n", "first-ever launch (downloads included)", first);
  veltor_bench::PrintRatioRow("cold launch, stored packages, start to dom_ready", cold, bare, "ms", "<= 1.10x");
  veltor_bench::PrintRatioRow("pre-started launch vs cold launch", pre, cold, "ms", "<= 0.25x");
  std::vector<double> rt, bp;
  for (long kib : runtime_pss) rt.push_back(kib / 1024.0);
  for (long kib : bare_pss) bp.push_back(kib / 1024.0);
  veltor_bench::PrintRatioRow("PSS, runtime (service view + one page) vs two bare views", rt, bp, "MiB", "<= 1.2x");
  veltor_bench::PrintRatioRow("page async API round trip (getStorage) vs bare QWebChannel", trips.storage,
                              trips.channel, "ms", "<= 1.20x");
  if (trips.host_api >= 0) {
    std::printf("%-58s %9.2f ms (no aim)\n", "host-API round trip (page to host and back)", trips.host_api);
  } else {
    std::printf("%-60s        n/a (no answer reached the page)\n", "host-API round trip (page to host and back)");
  }
  if (timeline) PrintTimelines(world, static_cast<std::size_t>(runs) + 3, pre_store);
  world.guard().QuitAll();
  return 0;
}
