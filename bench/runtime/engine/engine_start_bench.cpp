// Timing harness (not a test): how long from process start to the first page loaded, and
// how much resident memory all processes hold then, for the runtime's engine start-up
// against a bare view program that shows the same page. Each side runs in fresh child
// processes; medians are printed with their ratio.
//
//   engine_start_bench [--runs N]          drive both sides N times (default 5)
//   engine_start_bench --child SIDE PAGE   one start of one side (used by the driver)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_bootstrap.h"
#include "engine/engine_profile.h"
#include "bench_stats.h"

extern char** environ;

namespace webview = com::quandrel::veltor::webview;

namespace {

long long MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Sum of VmRSS (kB) over `root` and all its descendants, and how many processes that is.
std::pair<long, int> TreeResidentKb(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // (pid, parent)
  for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    QFile status(QStringLiteral("/proc/%1/status").arg(name));
    if (name.toInt() <= 0 || !status.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (line.startsWith("PPid:")) parents.emplace_back(name.toInt(), line.mid(5).trimmed().toInt());
    }
  }
  std::vector<pid_t> tree{root};
  for (size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, parent] : parents) {
      if (parent == tree[i]) tree.push_back(pid);
    }
  }
  long total = 0;
  for (pid_t pid : tree) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (line.startsWith("VmRSS:")) total += line.mid(6).trimmed().split(' ').first().toLong();
    }
  }
  return {total, static_cast<int>(tree.size())};
}

// The runtime's page scheme, served from disk for the harness.
class PageHandler : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    auto* file = new QFile(job->requestUrl().path(), job);
    if (!file->open(QIODevice::ReadOnly)) return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    job->reply("text/html", file);
  }
};

int RunChild(int argc, char** argv, const std::string& side, const QString& page) {
  QTemporaryDir dir;
  webview::EngineSettings settings;
  const bool ours = side == "veltor";
  if (ours) {
    settings.browser_subprocess_path = QStringLiteral(VELTOR_HELPER_PATH);
    settings.log_file = dir.filePath(QStringLiteral("cef.log"));
    settings.cache_path = dir.filePath(QStringLiteral("cache/libcef_cache"));
    // A running applet's own persistent profile, as the runtime makes it.
    settings.applet_folder =
        webview::EngineProfile::AppletFolder(QStringLiteral("vtserver1"), QStringLiteral("vtapp1"));
    webview::EngineBootstrap::Prepare(settings, 1, argv);
  } else {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  }
  QApplication app(argc, argv);
  PageHandler handler;
  QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
  QUrl url = QUrl::fromLocalFile(page);
  if (ours) {
    profile = webview::EngineProfile::Create(settings);
    profile->installUrlSchemeHandler("velapp", &handler);
    url = QUrl(QStringLiteral("velapp://local") + page);
  }
  auto* view = new QWebEngineView;
  view->setPage(new QWebEnginePage(profile, view));
  QObject::connect(view, &QWebEngineView::loadFinished, [&](bool ok) {
    const long long loaded = MonotonicNs();
    const auto [rss, processes] = TreeResidentKb(getpid());
    std::printf("%d %lld %ld %d\n", ok ? 1 : 0, loaded, rss, processes);
    std::fflush(stdout);
    app.quit();
  });
  view->resize(400, 300);
  view->show();
  view->load(url);
  app.exec();
  delete view;
  if (ours) webview::EngineProfile::Destroy();
  return 0;
}

struct Sample {
  double ms = 0;
  long rss_kb = 0;
  int processes = 0;
};

bool RunOnce(const char* self, const char* side, const std::string& page, Sample* sample) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  const char* args[] = {self, "--child", side, page.c_str(), nullptr};
  pid_t pid = 0;
  const long long started = MonotonicNs();
  const int spawned = posix_spawn(&pid, self, &actions, nullptr, const_cast<char**>(args), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned != 0) return close(pipeFds[0]), false;
  FILE* out = fdopen(pipeFds[0], "r");
  int ok = 0;
  long long loaded = 0;
  const bool read = std::fscanf(out, "%d %lld %ld %d", &ok, &loaded, &sample->rss_kb, &sample->processes) == 4;
  std::fclose(out);
  int status = 0;
  waitpid(pid, &status, 0);
  sample->ms = static_cast<double>(loaded - started) / 1e6;
  return read && ok == 1;
}

int RunDriver(const char* self, int runs) {
  QTemporaryDir dir;
  const std::string page = dir.filePath(QStringLiteral("page.html")).toStdString();
  FILE* html = std::fopen(page.c_str(), "w");
  std::fputs("<html><head><title>bench</title></head><body><h1>VelTor</h1><p>one small page</p></body></html>",
             html);
  std::fclose(html);
  // Both sides keep their default data and caches inside the harness's folder.
  setenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit().constData(), 1);
  setenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toLocal8Bit().constData(), 1);
  setenv("QT_QUICK_BACKEND", "software", 0);
  // Without a display both sides render off screen.
  if (std::getenv("DISPLAY") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);

  std::vector<double> times[2];
  std::vector<long> memory[2];
  int processes[2] = {0, 0};
  const char* sides[2] = {"veltor", "bare"};
  for (int run = 0; run < runs; ++run) {
    for (int s = 0; s < 2; ++s) {  // interleaved, so that machine load hits both sides alike
      Sample sample;
      if (!RunOnce(self, sides[s], page, &sample)) {
        std::fprintf(stderr, "run %d of %s did not load its page\n", run + 1, sides[s]);
        return 1;
      }
      times[s].push_back(sample.ms);
      memory[s].push_back(sample.rss_kb);
      processes[s] = sample.processes;
    }
  }
  for (int s = 0; s < 2; ++s) {
    std::printf("%-7s start to first page: median %7.1f ms over %d runs; resident memory %6.1f MB in %d processes\n",
                sides[s], veltor_bench::Median(times[s]), runs, veltor_bench::Median(memory[s]) / 1024.0, processes[s]);
  }
  std::printf("ratio veltor/bare: time %.2f, memory %.2f\n", veltor_bench::Median(times[0]) / veltor_bench::Median(times[1]),
              static_cast<double>(veltor_bench::Median(memory[0])) / static_cast<double>(veltor_bench::Median(memory[1])));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
    return RunChild(argc, argv, argv[2], QString::fromLocal8Bit(argv[3]));
  }
  int runs = 5;
  if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) runs = std::max(1, std::atoi(argv[2]));
  return RunDriver("/proc/self/exe", runs);
}
