// CPU time of an idle window holding every chrome widget (title bar with capsule and a
// stopped spinner, more-menu, page column, tab bar, modal layer, mask layer, loading page),
// beside a bare QWidget window of the same size, in one run. Four phases, each `seconds`
// long in all, measured in eight interleaved slices so that drift of a shared machine falls
// on all of them alike:
//   bare:   a bare window;
//   hidden: the chrome window with the loading page hidden (its dots timer keeps running,
//           as the page's timer never stops);
//   quiet:  the same with the dots timer stopped, to show what that timer alone costs;
//   shown:  the chrome window with the loading page shown (its dots move every 330 ms).
// Prints the CPU time of the process and of the main thread (where all chrome work runs)
// per phase with the ratios to the bare window, and the ratio of the per-slice medians,
// which a stray spike of the machine moves less. Usage: chrome_idle_bench [--seconds N]
// (default 20).
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/translate_service.h"
#include "app/veltor_service.h"
#include "resources/resources_init.h"
#include "widgets/loading_dots_label.h"
#include "widgets/loading_page.h"
#include "widgets/modal_manager.h"
#include "widgets/tab_bar_widget.h"
#include "widgets/vel_mask_layer.h"
#include "widgets/vel_page_widget.h"
#include "widgets/vel_title_bar_widget.h"
#include "bench_stats.h"

namespace {

using namespace com::quandrel::veltor::widgets;

struct Cpu {
  double process = 0;
  double main_thread = 0;
  Cpu& operator+=(const Cpu& other) {
    process += other.process;
    main_thread += other.main_thread;
    return *this;
  }
};

double Seconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

void RunFor(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

// Lets the window settle (first exposure, layout and paint; not measured), then runs the
// event loop for the time and answers the CPU time used meanwhile.
Cpu IdleCpu(int milliseconds) {
  RunFor(500);
  const double process = Seconds(CLOCK_PROCESS_CPUTIME_ID);
  const double thread = Seconds(CLOCK_THREAD_CPUTIME_ID);
  RunFor(milliseconds);
  return Cpu{Seconds(CLOCK_PROCESS_CPUTIME_ID) - process, Seconds(CLOCK_THREAD_CPUTIME_ID) - thread};
}

void Report(const char* name, const Cpu& cpu, const Cpu& bare, int seconds) {
  const double process_floor = std::max(bare.process, 1e-6);
  const double thread_floor = std::max(bare.main_thread, 1e-6);
  std::printf("  %-28s process %8.2f ms (%.2fx)   main thread %8.2f ms (%.2fx, +%.3f%% of one core)\n", name,
              cpu.process * 1000, cpu.process / process_floor, cpu.main_thread * 1000, cpu.main_thread / thread_floor,
              100.0 * (cpu.main_thread - bare.main_thread) / seconds);
}

struct ChromeWindow {
  ChromeWindow() {
    window.resize(800, 600);
    auto* bar = new VelTitleBarWidget(&window);
    bar->setGeometry(0, 0, 800, bar->height());
    bar->UpdateCapsuleButtons();
    bar->SetPageStyle(nullptr, com::quandrel::veltor::webview::VelTorWebView::kNaviBack);
    bar->SetTitle(QStringLiteral("Idle applet"));
    bar->SetLoading(false);
    bar->ShowMoreMenu(false);
    bar->HideMoreMenu();
    auto* column = new VelPageWidget(&window);
    column->setParent(&window);
    column->setGeometry(0, 44, 800, 496);
    column->InitNavigationBar();
    auto* tabs = new TabBarWidget(&window);
    tabs->Init(false);
    tabs->setGeometry(0, 540, 800, 60);
    tabs->show();
    auto* manager = new ModalManager(&window);
    manager->SetAnchorWidget(column);
    new VelMaskLayer(&window);
    loading = new LoadingPage(&window);
    loading->setGeometry(window.rect());
    loading->SetTitle(QStringLiteral("Idle applet"));
  }
  QWidget window;
  LoadingPage* loading = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  int seconds = 20;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1, std::atoi(argv[i + 1]));
  }
  QApplication app(argc, argv);
  VeltorInitRuntimeResources();
  com::quandrel::veltor::util::TranslateService translator;
  translator.LoadLanguage(QString());
  QApplication::installTranslator(&translator);
  auto& config = com::quandrel::veltor::service::VelTorService::GetInstance().GetConfig();
  from_json(nlohmann::json::object(), config);
  com::quandrel::veltor::service::VelTorService::GetInstance().ParseAppConfig(
      QStringLiteral(R"({"tabBar": {"list": [{"pagePath": "a", "text": "A"}, {"pagePath": "b", "text": "B"}]}})"));

  constexpr int kSlices = 8;
  const int slice_ms = std::max(1, seconds * 1000 / kSlices);
  Cpu bare, hidden, quiet, shown;
  std::vector<double> bare_slices, hidden_slices, quiet_slices, shown_slices;
  for (int slice = 0; slice < kSlices; ++slice) {
    {
      QWidget window;
      window.resize(800, 600);
      window.show();
      const Cpu cpu = IdleCpu(slice_ms);
      bare += cpu;
      bare_slices.push_back(cpu.main_thread);
    }
    ChromeWindow chrome;
    chrome.window.show();
    const Cpu idle = IdleCpu(slice_ms);
    hidden += idle;
    hidden_slices.push_back(idle.main_thread);
    QTimer* dots_timer = static_cast<LoadingDotsLabel*>(chrome.loading->findChild<QLabel*>("loadingDots"))->Timer();
    dots_timer->stop();
    const Cpu still = IdleCpu(slice_ms);
    quiet += still;
    quiet_slices.push_back(still.main_thread);
    dots_timer->start();
    chrome.loading->show();
    chrome.loading->raise();
    const Cpu dots = IdleCpu(slice_ms);
    shown += dots;
    shown_slices.push_back(dots.main_thread);
  }
  std::printf("idle CPU over %d s per phase (platform %s)\n", seconds, qPrintable(QGuiApplication::platformName()));
  Report("bare window", bare, bare, seconds);
  Report("chrome, loading page hidden", hidden, bare, seconds);
  Report("chrome, hidden, no dots timer", quiet, bare, seconds);
  Report("chrome, loading page shown", shown, bare, seconds);
  const double bare_median = std::max(veltor_bench::Median(bare_slices), 1e-6);
  std::printf("  median of the slices: hidden %.2fx, hidden without the dots timer %.2fx, shown %.2fx\n",
              veltor_bench::Median(hidden_slices) / bare_median, veltor_bench::Median(quiet_slices) / bare_median,
              veltor_bench::Median(shown_slices) / bare_median);
  QApplication::removeTranslator(&translator);
  return 0;
}
