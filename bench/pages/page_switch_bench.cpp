// Page benchmark (not a test): the real runtime program with the tabbed sample against the
// stand-in platform server, beside a bare view program with the same engine switches, both
// driven in the same run. Prints medians and their ratios; asserts nothing.
//   page switch: navigateTo until the new page's DOMContentLoaded reaches the service
//                vs  a new bare view loading the same page until its DOMContentLoaded
//   PSS of all processes with 1, 5 and 10 pages on the stack  vs  as many bare views, and
//   what each further page adds
// Usage: page_switch_bench [--quick] [--timeline]   (quick: 3 switches, stacks of 1 and 5;
// else 20 switches, stacks of 1, 5 and 10; --timeline: the runtime's log of one more switch)
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bench_pss.h"
#include "bench_stats.h"
#include "fake_platform_server.h"
#include "runtime_run.h"

namespace {

using nlohmann::json;

constexpr int kWaitMs = 60000;
// Unloaded pages close their browsers within a second; memory is read after this.
constexpr int kSettleMs = 1500;
const QString kService = QStringLiteral("service.html");
const char* const kPages[] = {"sub/pages/detail/index", "sub/pages/form/index"};

// The detail page of the sample as a plain document: its HTML, style sheet and scripts from
// the staged package folder.
bool WriteBarePage(const QString& path) {
  const std::string folder = VELTOR_FIXTURE_STAGE_DIR "/tabbed/sub";
  std::ifstream in(folder + "/sub/pages/detail/index.html");
  std::stringstream body;
  body << in.rdbuf();
  std::ofstream out(path.toStdString());
  out << "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<base href=\"file://" << folder
      << "/\">\n<link rel=\"stylesheet\" href=\"sample.css\">\n<script src=\"sample_steps.js\"></script>\n</head>\n"
      << "<body data-applet=\"tabbed\">\n"
      << body.str() << "</body>\n</html>\n";
  return static_cast<bool>(out) && !body.str().empty();
}

class RuntimeSide {
 public:
  bool Start(const QString& server_url) {
    if (!run_.Start(server_url, {{"app_id", VELTOR_SAMPLE_ID_TABBED}})) return false;
    if (!run_.link().WaitFor("dom_ready", kWaitMs).is_object()) return false;
    if (!Until(QStringLiteral("ServiceJSBridge.events.some(e => e.event === 'onAppRoute')"))) return false;
    Eval(QStringLiteral("window.__bench = {loaded: 0, answers: 0};"
                        "ServiceJSBridge.on('DOMContentLoaded', () => {"
                        " window.__bench.at = performance.now(); window.__bench.loaded++; }); true"));
    return true;
  }

  // navigateTo to the new page's DOMContentLoaded in the service, in ms (negative: no page).
  double Open(int n) {
    targets_before_ = run_.dev_tools().Pages().size();
    Eval(QStringLiteral("window.__bench.start = performance.now(); window.__bench.before = window.__bench.loaded;"
                        "ServiceJSBridge.call('navigateTo', {url: '%1?n=%2'}).then(() => window.__bench.answers++);"
                        " true")
             .arg(QLatin1String(kPages[n % 2]))
             .arg(n));
    if (!Until(QStringLiteral("window.__bench.loaded > window.__bench.before"))) return -1;
    const json ms = Eval(QStringLiteral("window.__bench.at - window.__bench.start"));
    ++expected_answers_;
    if (!WaitAnswers()) return -1;
    return ms.is_number() ? ms.get<double>() : -1;
  }

  // navigateBack, and the wait until the page that went back is gone: its route ends when
  // it has slid out, and a switch asked for meanwhile would wait for that.
  bool Back() {
    Eval(QStringLiteral("ServiceJSBridge.call('navigateBack', {}).then(() => window.__bench.answers++); true"));
    ++expected_answers_;
    if (!WaitAnswers()) return false;
    QElapsedTimer waited;
    waited.start();
    while (run_.dev_tools().Pages().size() > targets_before_) {
      if (waited.elapsed() > kWaitMs) return false;
      QTest::qWait(5);
    }
    return true;
  }

  long Pss() const { return veltor_bench::PssOfTree(static_cast<pid_t>(run_.pid())); }
  pid_t Pid() const { return static_cast<pid_t>(run_.pid()); }
  int Quit() { return run_.Quit(SIGTERM); }

  // One more switch and back, then the runtime's log lines of the switch, each with the
  // milliseconds since it was asked for: where a switch spends its time.
  void PrintTimeline(int n) {
    const qint64 asked = QDateTime::currentMSecsSinceEpoch();
    const double ms = Open(n);
    std::printf("timeline of a page switch (%.1f ms to DOMContentLoaded in the service):\n", ms);
    for (const QString& line : run_.Log().split(QLatin1Char('\n'))) {
      if (line.size() < 30 || !line.startsWith(QLatin1Char('['))) continue;
      const QDateTime at = QDateTime::fromString(line.mid(1, 23), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
      const int text = line.indexOf(QLatin1String(" - "));
      if (!at.isValid() || text < 0 || at.toMSecsSinceEpoch() < asked) continue;
      std::printf("%6lld ms  %s\n", static_cast<long long>(at.toMSecsSinceEpoch() - asked),
                  line.mid(text + 3, 140).toUtf8().constData());
    }
    Back();
  }

 private:
  json Eval(const QString& expression) { return run_.dev_tools().Evaluate(kService, expression); }
  bool Until(const QString& expression) { return run_.dev_tools().WaitUntil(kService, expression, kWaitMs); }
  bool WaitAnswers() { return Until(QStringLiteral("window.__bench.answers >= %1").arg(expected_answers_)); }

  RuntimeRun run_;
  int expected_answers_ = 0;
  std::size_t targets_before_ = 0;
};

class BareSide {
 public:
  bool Start(const QString& page) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The runtime runs with its debugging port open; so does the reference.
    environment.insert(QStringLiteral("QTWEBENGINE_REMOTE_DEBUGGING"),
                       QStringLiteral("127.0.0.1:") + RuntimeRun::FreePort());
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(VELTOR_BARE_VIEWS), {page});
    return process_.waitForStarted(kWaitMs);
  }

  // A new view to its DOMContentLoaded, in ms (negative: it did not come).
  double Open() {
    const std::string line = Command("open");
    if (line.rfind("dcl ", 0) != 0) std::fprintf(stderr, "page bench: the bare view said \"%s\"\n", line.c_str());
    return line.rfind("dcl ", 0) == 0 ? std::stod(line.substr(4)) : -1;
  }
  bool Close() { return Command("close") == "closed"; }
  long Pss() const { return veltor_bench::PssOfTree(static_cast<pid_t>(process_.processId())); }
  pid_t Pid() const { return static_cast<pid_t>(process_.processId()); }

  void Quit() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(30000)) process_.kill();
  }

 private:
  std::string Command(const char* command) {
    process_.write(QByteArray(command) + '\n');
    process_.waitForBytesWritten(kWaitMs);
    // The engine may write empty lines of its own.
    for (;;) {
      while (!process_.canReadLine()) {
        if (!process_.waitForReadyRead(kWaitMs)) return std::string();
      }
      const QByteArray line = process_.readLine().trimmed();
      if (!line.isEmpty()) return line.toStdString();
    }
  }

  QProcess process_;
};

int Fail(const char* what) {
  std::fprintf(stderr, "page bench: %s\n", what);
  return 1;
}

// Each process of the tree with its PSS: where the memory of a side goes.
void PrintBreakdown(const char* side, pid_t root) {
  std::printf("  %s:", side);
  for (pid_t pid : veltor_bench::ProcessTree(root)) {
    std::printf(" %s %.1f MiB;", veltor_bench::ProcessKind(pid).c_str(), veltor_bench::PssOf(pid) / 1024.0);
  }
  std::printf("\n");
}

void Row(const std::string& measure, double value, double reference, const char* unit, const char* aim) {
  std::printf("%-58s %9.1f %s  ref %9.1f %s  ratio %5.2fx  (aim %s)\n", measure.c_str(), value, unit, reference, unit,
              reference > 0 ? value / reference : 0.0, aim);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  const bool timeline = argc > 1 && std::string(argv[argc - 1]) == "--timeline";
  const int switches = quick ? 3 : 20;
  const std::vector<int> stacks = quick ? std::vector<int>{1, 5} : std::vector<int>{1, 5, 10};

  QTemporaryDir dir;
  const QString page = dir.path() + QStringLiteral("/detail.html");
  if (!dir.isValid() || !WriteBarePage(page)) return Fail("cannot write the bare page");
  com::quandrel::veltor::test::FakePlatformServer server;
  if (!server.Start({QStringLiteral("--publish"), QStringLiteral(VELTOR_FIXTURES_DIR "/samples.publish")})) {
    return Fail("the stand-in server did not start");
  }
  RuntimeSide runtime;
  BareSide bare;
  if (!runtime.Start(server.Url())) return Fail("the runtime did not start");
  if (!bare.Start(page)) return Fail("the bare views did not start");
  // One switch each before measuring: the sub-package is open and the bare engine is up.
  if (runtime.Open(0) < 0 || !runtime.Back()) return Fail("the runtime's first switch failed");
  if (bare.Open() < 0 || !bare.Close()) return Fail("the bare side's first view failed");

  std::vector<double> runtime_ms, bare_ms;
  for (int i = 1; i <= switches; ++i) {
    const double ms = runtime.Open(i);
    if (ms < 0 || !runtime.Back()) return Fail("a runtime switch failed");
    runtime_ms.push_back(ms);
    const double reference = bare.Open();
    if (reference < 0 || !bare.Close()) return Fail("a bare view failed");
    bare_ms.push_back(reference);
  }
  std::printf("page switches: %d (medians; ratios of paired switches)\n", switches);
  veltor_bench::PrintRatioRow("page switch: navigateTo to the new page's DOMContentLoaded", runtime_ms, bare_ms, "ms",
                              "<= 1.20x");
  if (timeline) runtime.PrintTimeline(switches + 1);

  // The stack grows from the home page; the bare side from no view.
  int runtime_pages = 1;
  int bare_views = 0;
  std::vector<double> runtime_totals, bare_totals;
  for (int stack : stacks) {
    for (; runtime_pages < stack; ++runtime_pages) {
      if (runtime.Open(100 + runtime_pages) < 0) return Fail("a runtime page did not open");
    }
    for (; bare_views < stack; ++bare_views) {
      if (bare.Open() < 0) return Fail("a bare view did not open");
    }
    QTest::qWait(kSettleMs);
    const double runtime_mib = static_cast<double>(runtime.Pss()) / 1024;
    const double bare_mib = static_cast<double>(bare.Pss()) / 1024;
    Row("PSS, all processes, " + std::to_string(stack) + " page(s) vs as many bare views", runtime_mib, bare_mib,
        "MiB", stack == 1 ? "<= 1.20x" : stack == 10 ? "<= 1.10x" : "none");
    PrintBreakdown("runtime", runtime.Pid());
    PrintBreakdown("bare", bare.Pid());
    runtime_totals.push_back(runtime_mib);
    bare_totals.push_back(bare_mib);
  }
  // What each further page adds, without the service view and the runtime's own share.
  const double added = stacks.back() - stacks.front();
  Row("PSS added per page, " + std::to_string(stacks.front()) + " to " + std::to_string(stacks.back()) + " pages",
      (runtime_totals.back() - runtime_totals.front()) / added, (bare_totals.back() - bare_totals.front()) / added,
      "MiB", "none");
  bare.Quit();
  return runtime.Quit() == 0 ? 0 : 1;
}
