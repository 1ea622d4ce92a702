#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "app/translate_service.h"
#include "app/veltor_service.h"
#include "resources/resources_init.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << text.toStdString(); }
inline void PrintTo(const QRect& r, std::ostream* out) {
  *out << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << "x" << r.height() << ")";
}
inline void PrintTo(const QSize& s, std::ostream* out) { *out << "QSize(" << s.width() << "x" << s.height() << ")"; }
inline void PrintTo(const QPoint& p, std::ostream* out) { *out << "QPoint(" << p.x() << ", " << p.y() << ")"; }
QT_END_NAMESPACE

namespace veltor_test {

// Runs the event loop until the condition holds or the time is up; true when it holds.
template <typename Condition>
bool WaitFor(Condition condition, int timeout_ms = 30000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

inline com::quandrel::veltor::service::VelTorService& Service() {
  return com::quandrel::veltor::service::VelTorService::GetInstance();
}
inline com::quandrel::veltor::service::VelTorBootConfig& Config() { return Service().GetConfig(); }

// The runtime context as one test wants it: start settings, the host window handle, the
// current applet's record and app.json; everything is restored afterwards. The data root is
// a temporary folder.
class ChromeScope {
 public:
  explicit ChromeScope(nlohmann::json settings = nlohmann::json::object())
      : saved_config_(Config()), saved_app_config_(Service().app_config_), saved_applet_(Service().applet_),
        saved_has_applet_(Service().has_applet_) {
    com::quandrel::veltor::wrapper::InitVelTorParams(Config().param_table_);
    Config().data_root_ = dir_.path() + QStringLiteral("/VelTor");
    Config().domain_md5_ = QStringLiteral("d0");
    Config().app_id_ = QStringLiteral("vtapp1");
    Config().identify_ = QStringLiteral("ident1");
    Config().hwnd_.clear();
    Config().settings_ = std::move(settings);
  }
  ~ChromeScope() {
    Config() = saved_config_;
    Service().app_config_ = saved_app_config_;
    Service().applet_ = saved_applet_;
    Service().has_applet_ = saved_has_applet_;
  }
  ChromeScope(const ChromeScope&) = delete;
  ChromeScope& operator=(const ChromeScope&) = delete;

  QString Folder() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
  com::quandrel::veltor::service::VelTorBootConfig saved_config_;
  com::quandrel::veltor::domain::AppConfig saved_app_config_;
  com::quandrel::veltor::domain::Applet saved_applet_;
  bool saved_has_applet_;
};

// ---- pixels as the window's backing store holds them (what the display gets)

// The top-level window's picture as it was last painted (partial repaints included).
inline QImage PaintedWindow(QWidget* window) {
  if (window->windowHandle() == nullptr) return QImage();
  return window->windowHandle()->screen()->grabWindow(window->winId()).toImage();
}

// Where the widget lies in its top-level window.
inline QRect InWindow(const QWidget* widget) { return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()); }

// The share of the rectangle's pixels within `tolerance` of the colour in red, green and blue.
inline double ColourShare(const QImage& image, const QRect& rect, QRgb colour, int tolerance = 8) {
  const QRect area = rect.intersected(image.rect());
  if (area.isEmpty()) return 0;
  int near = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      if (std::abs(qRed(pixel) - qRed(colour)) <= tolerance && std::abs(qGreen(pixel) - qGreen(colour)) <= tolerance &&
          std::abs(qBlue(pixel) - qBlue(colour)) <= tolerance) {
        ++near;
      }
    }
  }
  return static_cast<double>(near) / (area.width() * area.height());
}

// The grey level of the rectangle's darkest pixel (255 for an empty rectangle).
inline int Darkest(const QImage& image, const QRect& rect) {
  const QRect area = rect.intersected(image.rect());
  int darkest = 255;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
  }
  return darkest;
}

// main() of the chrome tests: the application, the runtime's translator (the chrome's
// texts come from it) and the compiled-in images.
inline int RunChromeTests(int argc, char** argv, void (*before_tests)() = nullptr) {
  QApplication app(argc, argv);
  VeltorInitRuntimeResources();
  com::quandrel::veltor::util::TranslateService translator;
  translator.LoadLanguage(QString());
  QApplication::installTranslator(&translator);
  ::testing::InitGoogleTest(&argc, argv);
  if (before_tests != nullptr) before_tests();
  const int result = RUN_ALL_TESTS();
  QApplication::removeTranslator(&translator);
  return result;
}

}  // namespace veltor_test
