// Timing harness (not a test): the runtime's bridge (channel object, query handler, command
// chain, an echo module, the callback script run by the receiver) beside a bare QWebChannel
// object returning the same text, and the synchronous prompt road beside a bare prompt
// override, all in one engine process. Prints medians, calls per second and the ratios of
// paired rounds (median and spread).
//
//   bridge_bench [--calls N] [--sequential M] [--rounds R]
//       N calls in flight at once (default 10000), M sequential calls per latency run
//       (default 1000), R rounds of each (default 5)
//   --side ours|bare   runs one side only, for reading its processor time from outside
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_stats.h"

#include "app/message_targets.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "engine/engine_bootstrap.h"
#include "engine/engine_profile.h"
#include "webview/api_dispatcher.h"
#include "webview/page_url.h"
#include "webview/url_schemes.h"
#include "webview/veltor_web_view.h"

namespace webview = com::quandrel::veltor::webview;
namespace domain = com::quandrel::veltor::domain;
namespace util = com::quandrel::veltor::util;
using com::quandrel::veltor::domain::VelTorBridgeModel;

// The bare side's channel object.
class BareEcho : public QObject {
  Q_OBJECT
 public:
  // Q_INVOKABLE lets the page call this through the channel, and the returned text goes to the
  // callback given as the last script argument. With no work done here, the time is that of the
  // channel itself.
  Q_INVOKABLE QString echo(const QString& text) { return text; }
};

// The receiver of callback scripts: runs each in the one benchmark view.
class Runner : public QObject {
  Q_OBJECT
 public:
  // Stays null until main has built the view. It must be set before the page makes its first call,
  // because OnViewMessage uses it without a check.
  webview::VelTorWebView* view = nullptr;
 public slots:
  // Spelled as the posting functions name it.
  void OnViewMessage(const VelTorBridgeModel& model) { view->client()->ExecuteJS(model.paramsString); }
};

namespace {

// Answers both roads with as little work as possible, so that the time measured is the bridge's
// and not a module's. Which road a call took is told by `result`: set for the synchronous one,
// null for the one that answers through the callback.
class EchoApi : public webview::ApiDispatcher {
 public:
  void Dispatch(domain::VelTorBridgeModel& record, ResultCallback callback, nlohmann::json* result) override {
    if (result) {
      *result = nlohmann::json::object();
      // The synchronous caller takes its answer from `result`, so the callback is left alone.
      return;
    }
    // The parameters come back as the answer before Dispatch returns: a call with {"i":7} is
    // answered with {"i":7}.
    callback(util::ApiResponse(util::JsonUtil::Parse(record.paramsString.toStdString())));
  }
};

// Overriding the prompt keeps a dialog from opening, which would stop the run. The page's
// prompt('invoke', text) gets its own default text back.
class BarePromptPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;
 protected:
  bool javaScriptPrompt(const QUrl&, const QString&, const QString& value, QString* result) override {
    *result = value;
    // True means accepted, so the script receives `result`; false would give it null, as if the
    // prompt had been cancelled.
    return true;
  }
};

// Page-side runners: `call(i, done)` starts call i and calls done when it is answered.
const char kHarness[] = R"JS(
var runs = 0;
function finish(value) { window.benchResult = value; document.title = 'result ' + (++runs); }
window.bench = {
  sequential: function (count) {
    var times = [], i = 0;
    window.benchResult = null;
    function next() {
      if (i === count) { times.sort(function (a, b) { return a - b; }); finish(times[times.length >> 1]); return; }
      var start = performance.now();
      window.benchCall(i++, function () { times.push(performance.now() - start); next(); });
    }
    next();
  },
  burst: function (count) {
    var left = count, start = performance.now();
    window.benchResult = null;
    for (var i = 0; i < count; ++i) window.benchCall(i, function () { if (--left === 0) finish(performance.now() - start); });
  },
  prompt: function (count, text) {
    var times = [];
    for (var i = 0; i < count; ++i) { var s = performance.now(); prompt('invoke', text); times.push(performance.now() - s); }
    times.sort(function (a, b) { return a - b; });
    return times[times.length >> 1];
  }
};
)JS";

// Call 7 stores its `done` under id 7 and sends that id as callbackId; the callback script, run
// through Runner, hands it back to invokeCallbackHandler. The entry is deleted before `done` runs,
// since `done` may start the next call at once, and so later runs can use the same ids again. An
// id without an entry is ignored.
const char kOurCall[] = R"JS(
window.benchDone = {};
window.VelChatJSBridge = {invokeCallbackHandler: function (id) { var d = benchDone[id]; delete benchDone[id]; if (d) d(); }};
window.benchCall = function (i, done) {
  benchDone[i] = done;
  VelTorExecuteCommandAsync({request: JSON.stringify({type: 'invoke', C: 'echo', paramsString: '{"i":' + i + '}', callbackId: i})});
};
)JS";

// The channel hands over its objects later, in a callback, so window.bare does not exist right
// after this script has run. Calls must wait until it does, which main checks before the first
// run.
const char kBareCall[] = R"JS(
new QWebChannel(qt.webChannelTransport, function (channel) { window.bare = channel.objects.bare; });
window.benchCall = function (i, done) { bare.echo('{"i":' + i + '}', function () { done(); }); };
)JS";

QVariant Eval(QWebEnginePage* page, const QString& script) {
  QVariant result;
  // runJavaScript only delivers its value through the event loop, so a nested loop turns it into a
  // plain return value while the page keeps being served.
  QEventLoop loop;
  page->runJavaScript(script, [&](const QVariant& value) {
    result = value;
    loop.quit();
  });
  // With the loop as its context object, the timer is dropped when the loop is destroyed and
  // cannot disturb a later wait.
  QTimer::singleShot(120000, &loop, &QEventLoop::quit);
  loop.exec();
  return result;
}

// Starts a run and waits for the page to report its end through its title.
double Run(QWebEnginePage* page, const QString& start) {
  QEventLoop loop;
  // Connected before the script starts, so a quick run cannot finish unnoticed. The page numbers
  // its titles ("result 1", "result 2"), because setting the same title again would not raise the
  // signal.
  const QMetaObject::Connection titled = QObject::connect(page, &QWebEnginePage::titleChanged, &loop, [&](const QString& title) {
    if (title.startsWith(QLatin1String("result "))) loop.quit();
  });
  QTimer::singleShot(300000, &loop, &QEventLoop::quit);
  page->runJavaScript(start);
  loop.exec();
  QObject::disconnect(titled);
  // The title only tells that the run is over. The value is fetched separately: the median in
  // milliseconds for `sequential`, the total in milliseconds for `burst`.
  return Eval(page, QStringLiteral("window.benchResult")).toDouble();
}

// Waits until the script's value is `expected`.
bool EvalUntil(QWebEnginePage* page, const QString& script, const QString& expected) {
  // The pauses alone add up to 60 seconds before this gives up; the time of the evaluations comes
  // on top.
  for (int i = 0; i < 600; ++i) {
    if (Eval(page, script).toString() == expected) return true;
    // Waiting in an event loop rather than sleeping lets the page go on loading in the meantime.
    QEventLoop pause;
    QTimer::singleShot(100, &pause, &QEventLoop::quit);
    pause.exec();
  }
  return false;
}

int Arg(int argc, char** argv, const char* name, int fallback) {
  // Steps by one, so options this function was not asked about are simply passed over. The first
  // match wins, and a name in the last place has no value and is ignored.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = Arg(argc, argv, "--calls", 10000);
  const int sequential = Arg(argc, argv, "--sequential", 1000);
  const int rounds = Arg(argc, argv, "--rounds", 5);
  std::string side = "both";
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--side") == 0) side = argv[i + 1];
  }
  // The platform plugin is chosen when QApplication is built, so this has to come first. A
  // platform set by the caller is kept.
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  qputenv("QT_QUICK_BACKEND", "software");
  qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false;*.warning=false");
  // Declared before the application object and so removed after it, since the engine's log and
  // cache live in this folder.
  QTemporaryDir dir;
  webview::EngineSettings settings;
  settings.browser_subprocess_path = QStringLiteral(VELTOR_HELPER_PATH);
  settings.log_file = dir.filePath(QStringLiteral("cef.log"));
  settings.cache_path = dir.filePath(QStringLiteral("cache"));
  // Must stay above QApplication: Qt WebEngine expects start-up choices such as custom schemes
  // before the application object exists.
  webview::EngineBootstrap::Prepare(settings, argc, argv);
  QApplication app(argc, argv);
  // Qt has to know the type before a model can travel in a queued call to a slot such as
  // OnViewMessage.
  domain::VelTorBridgeModel::RegisterMetaType();
  auto& config = com::quandrel::veltor::service::VelTorService::GetInstance().GetConfig();
  config.data_root_ = dir.filePath(QStringLiteral("VelTor"));
  config.domain_md5_ = QStringLiteral("d0");
  config.identify_ = QStringLiteral("ident");
  config.app_id_ = QStringLiteral("vtapp1");
  // The folders d0 and ident repeat domain_md5_ and identify_ from above; change them together.
  const QString page_path = config.data_root_ + QStringLiteral("/d0/code/ident/bench.html");
  QDir().mkpath(QFileInfo(page_path).absolutePath());
  QFile page_file(page_path);
  page_file.open(QIODevice::WriteOnly);
  page_file.write(QByteArray("<html><script>") + kHarness + kOurCall + "</script></html>");
  page_file.close();

  QWebEngineProfile* profile = webview::EngineProfile::Create(settings);
  webview::UrlSchemes::Install(profile);
  // The factory and the receiver below are both set before the view is built, so no call from the
  // page can come before them.
  webview::ApiDispatcher::SetFactory([](std::shared_ptr<domain::PageModel>) { return std::make_shared<EchoApi>(); });
  Runner runner;
  util::MessageTargets::Instance().Set(util::MessageTargets::kPageManager, &runner);
  std::vector<double> ours_latency, bare_latency, ours_rate, bare_rate, ours_prompt, bare_prompt;
  {
    const domain::PageModel model(domain::NextViewId(),
                                  webview::PageUrl::FromLocalPath(page_path).toString(QUrl::FullyEncoded), QString(),
                                  QString(), QString(), domain::kPageBuiltIn);
    webview::VelTorWebView view(nullptr, model, 400, 300);
    runner.view = &view;
    view.show();
    // Until the page's script has run, typeof gives "undefined", so "object" shows that the
    // harness is there.
    if (!EvalUntil(view.client(), QStringLiteral("typeof window.bench"), QStringLiteral("object"))) {
      std::printf("the bridge page did not load\n");
      return 1;
    }

    // Declared before the page, because a profile must outlive the pages that use it.
    QWebEngineProfile bare_profile;
    BarePromptPage bare(&bare_profile);
    QWebChannel channel;
    BareEcho echo;
    channel.registerObject(QStringLiteral("bare"), &echo);
    // The channel and the script below must share one world; elsewhere the script would not find
    // qt.webChannelTransport.
    bare.setWebChannel(&channel, QWebEngineScript::MainWorld);
    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    library.open(QIODevice::ReadOnly);
    QWebEngineScript script;
    // Joined into one script to fix the order: the library has to define QWebChannel before
    // kBareCall creates one.
    script.setSourceCode(QString::fromUtf8(library.readAll()) + QString::fromLatin1(kHarness) +
                         QString::fromLatin1(kBareCall));
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setWorldId(QWebEngineScript::MainWorld);
    // Inserted before setHtml, so that it already runs for that load.
    bare.scripts().insert(script);
    bare.setHtml(QStringLiteral("<html><body>bare</body></html>"), QUrl(QStringLiteral("http://bench.invalid/")));
    // This waits for the channel's handshake, not just for the script, as window.bare is set only
    // in the channel's callback.
    if (!EvalUntil(&bare, QStringLiteral("typeof window.bare"), QStringLiteral("object"))) {
      std::printf("the bare page did not load\n");
      return 1;
    }

    // Warm both roads, then take turns so that neither side gets a quieter machine.
    Run(view.client(), QStringLiteral("bench.sequential(50)"));
    Run(&bare, QStringLiteral("bench.sequential(50)"));
    // The inner quotes belong to the text: it is pasted into the script as a string literal, so
    // the page passes JSON text to prompt().
    const QString request = QStringLiteral(R"('{"C":"sync","paramsString":"{}"}')");
    // One side alone (for measuring its processor time from outside): the other one idles.
    const bool ours = side != "bare";
    const bool theirs = side != "ours";
    for (int round = 0; round < rounds; ++round) {
      if (ours) ours_latency.push_back(Run(view.client(), QStringLiteral("bench.sequential(%1)").arg(sequential)));
      if (theirs) bare_latency.push_back(Run(&bare, QStringLiteral("bench.sequential(%1)").arg(sequential)));
      // `burst` gives milliseconds, hence the division: 10000 calls in 500 ms make 20000 calls per
      // second.
      if (ours) ours_rate.push_back(calls / (Run(view.client(), QStringLiteral("bench.burst(%1)").arg(calls)) / 1000.0));
      if (theirs) bare_rate.push_back(calls / (Run(&bare, QStringLiteral("bench.burst(%1)").arg(calls)) / 1000.0));
      if (ours) {
        // prompt() blocks the script, so the median is ready when the script returns and Eval is
        // enough; no title signal is needed.
        ours_prompt.push_back(
            Eval(view.client(), QStringLiteral("bench.prompt(%1, %2)").arg(sequential).arg(request)).toDouble());
      }
      if (theirs) {
        bare_prompt.push_back(
            Eval(&bare, QStringLiteral("bench.prompt(%1, %2)").arg(sequential).arg(request)).toDouble());
      }
    }
  }
  std::printf("%d rounds; round trips are medians of %d sequential calls\n", rounds, sequential);
  // For times a lower ratio is better, so the goal is an upper bound; for the call rate below it
  // is a lower bound.
  veltor_bench::PrintRatioRow("bridge round trip vs bare channel", ours_latency, bare_latency, "ms", "<= 1.20x");
  veltor_bench::PrintRatioRow("calls/s with many calls at once vs bare channel", ours_rate, bare_rate, "/s",
                              ">= 0.90x");
  veltor_bench::PrintRatioRow("prompt road round trip vs bare prompt", ours_prompt, bare_prompt, "ms", "none");
  // The block above has ended, so the view and the bare page are gone before the profile is
  // destroyed.
  webview::EngineProfile::Destroy();
  return 0;
}

#include "bridge_bench.moc"
