// The reference program of the launch benchmark: a bare browser view (or several) showing a
// page, with nothing of the runtime around it. Prints "loaded" once every view has loaded,
// then stays until its standard input ends, so that its memory can be read meanwhile.
//
//   e2e_bare_view PAGE [VIEWS]       the page in VIEWS views (default 1)
//   e2e_bare_view --channel COUNT    a page that makes 2 x COUNT sequential calls of a bare
//                                    QWebChannel object and times the last COUNT in the
//                                    page; prints "channel <median ms>" and ends
#include <QApplication>
#include <QSocketNotifier>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

// The bare side of the round trip: answers with a text shaped like a storage answer, and
// hears the page's result.
class BareEcho : public QObject {
  Q_OBJECT
 public:
  Q_INVOKABLE QString echo(const QString& params) {
    return QStringLiteral("{\"errMsg\":\"getStorage:ok\",\"data\":\"bench-value\",\"params\":") + params +
           QStringLiteral("}");
  }
  Q_INVOKABLE void done(double median_ms) {
    std::printf("channel %.4f\n", median_ms);
    std::fflush(stdout);
    QApplication::quit();
  }
};

namespace {

// Each call starts when the previous answer has come, like the applet's sequential calls. As
// many calls as are timed run first, so that the page is as warm as the applet's page is.
const char kChannelPage[] = R"HTML(<!DOCTYPE html><html><head>
<script src="qrc:///qtwebchannel/qwebchannel.js"></script></head><body><script>
new QWebChannel(qt.webChannelTransport, function (channel) {
  var bare = channel.objects.bare, times = [], count = %1, left = 2 * count;
  function next() {
    if (left-- === 0) { times.sort(function (a, b) { return a - b; }); bare.done(times[times.length >> 1]); return; }
    var start = performance.now();
    bare.echo('{"key":"bench"}', function () { if (left < count) times.push(performance.now() - start); next(); });
  }
  next();
});
</script></body></html>)HTML";

int RunChannel(int count) {
  QWebEngineView view;
  BareEcho echo;
  QWebChannel channel;
  channel.registerObject(QStringLiteral("bare"), &echo);
  view.page()->setWebChannel(&channel);
  view.resize(400, 300);
  view.show();
  view.setHtml(QString::fromLatin1(kChannelPage).arg(count), QUrl(QStringLiteral("qrc:///bench/")));
  return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  if (argc == 3 && std::strcmp(argv[1], "--channel") == 0) return RunChannel(std::max(1, std::atoi(argv[2])));
  const int count = argc > 2 ? std::atoi(argv[2]) : 1;
  std::vector<std::unique_ptr<QWebEngineView>> views;
  int loaded = 0;
  for (int i = 0; i < count; ++i) {
    views.push_back(std::make_unique<QWebEngineView>());
    QObject::connect(views.back().get(), &QWebEngineView::loadFinished, [&loaded, count](bool) {
      if (++loaded == count) {
        std::printf("loaded\n");
        std::fflush(stdout);
      }
    });
    views.back()->resize(400, 700);
    views.back()->show();
    views.back()->load(QUrl::fromUserInput(QString::fromLocal8Bit(argv[1])));
  }
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[64];
    if (::read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0) app.quit();
  });
  return app.exec();
}

#include "bare_view.moc"
