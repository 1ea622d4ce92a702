// The reference program of the page benchmark: bare browser views showing one page, with the
// runtime's engine switches and nothing of the runtime around them. Commands on standard
// input, one a line:
//   open    a new view loads the page; prints "dcl <ms>" once its DOMContentLoaded ran (ms
//           from the load request), or "failed" when the load failed before it
//   close   deletes the newest view; prints "closed"
// The program ends with its standard input.
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/veltor_browser_app.h"

namespace {

constexpr char kMark[] = "__bare_view_dcl__";

void Print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::unique_ptr<QWebEngineView> NewView();

// A page that reports the mark its DOMContentLoaded script writes to the console.
class MarkedPage : public QWebEnginePage {
 public:
  explicit MarkedPage(QObject* parent) : QWebEnginePage(parent) {
    QWebEngineScript script;
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setSourceCode(QStringLiteral("console.log('%1');").arg(QLatin1String(kMark)));
    scripts().insert(script);
    connect(this, &QWebEnginePage::loadFinished, this, [this](bool ok) {
      if (!ok && !reported_) Print("failed");
      if (!ok) reported_ = true;
    });
  }

  void Load(const QUrl& url) {
    reported_ = false;
    clock_.start();
    load(url);
  }

 protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                const QString&) override {
    if (reported_ || message != QLatin1String(kMark)) return;
    reported_ = true;
    Print("dcl " + std::to_string(static_cast<double>(clock_.nsecsElapsed()) / 1e6));
  }

 private:
  QElapsedTimer clock_;
  bool reported_ = true;
};

std::unique_ptr<QWebEngineView> NewView() {
  auto view = std::make_unique<QWebEngineView>();
  view->setPage(new MarkedPage(view.get()));
  view->resize(400, 700);
  // Its renderer is up before it is taken, as the runtime's preloaded view's is.
  view->page()->load(QUrl(QStringLiteral("about:blank")));
  return view;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  namespace webview = com::quandrel::veltor::webview;
  QStringList flags = webview::VelTorBrowserApp::EngineSwitches() + webview::VelTorBrowserApp::BackgroundSwitches();
  flags << QString::fromLocal8Bit(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"));
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.join(QLatin1Char(' ')).toLocal8Bit());
  QApplication app(argc, argv);
  // Closing the last view between switches must not end the program.
  app.setQuitOnLastWindowClosed(false);
  const QUrl page = QUrl::fromUserInput(QString::fromLocal8Bit(argv[1]));
  std::vector<std::unique_ptr<QWebEngineView>> views;
  std::unique_ptr<QWebEngineView> spare = NewView();
  std::string pending;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[256];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof(buffer));
    if (got <= 0) {
      app.quit();
      return;
    }
    pending.append(buffer, static_cast<size_t>(got));
    for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      const std::string command = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (command == "open") {
        // The view made before is taken, as the runtime takes its preloaded view; the next
        // one is made at the next close, outside the time taken.
        if (!spare) spare = NewView();
        views.push_back(std::move(spare));
        views.back()->show();
        static_cast<MarkedPage*>(views.back()->page())->Load(page);
      } else if (command == "close" && !views.empty()) {
        views.pop_back();
        if (!spare) spare = NewView();
        Print("closed");
      }
    }
  });
  return app.exec();
}
