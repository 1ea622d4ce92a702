// The reference program of the launch benchmark: a bare browser view (or several) showing a
// page, with nothing of the runtime around it. Prints "loaded" once every view has loaded,
// then stays until its standard input ends, so that its memory can be read meanwhile.
#include <QApplication>
#include <QSocketNotifier>
#include <QUrl>
#include <QWebEngineView>

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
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
