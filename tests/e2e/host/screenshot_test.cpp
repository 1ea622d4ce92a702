// The sample applet in its window, as the display shows it: the one-page sample is started
// through the host's road, its steps are run so that their results show, and the screen is
// grabbed and cut to what the applet's window changed on it. The picture is saved in the build
// folder (the README's screenshot is this picture).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include "dev_tools.h"
#include "host_world.h"
#include "sample_page.h"

namespace veltor_test {
namespace {

using nlohmann::json;

QImage GrabScreen() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32); }

// The smallest rectangle that holds every pixel that differs between the two pictures.
QRect ChangedArea(const QImage& before, const QImage& after) {
  int left = after.width(), top = after.height(), right = -1, bottom = -1;
  for (int y = 0; y < after.height(); ++y) {
    const auto* a = reinterpret_cast<const QRgb*>(after.constScanLine(y));
    const auto* b = reinterpret_cast<const QRgb*>(before.constScanLine(y));
    for (int x = 0; x < after.width(); ++x) {
      if (a[x] == b[x]) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Grabs until two pictures in a row are the same (the window has settled), at most 15 s.
QImage SettledScreen() {
  QImage last = GrabScreen();
  QDeadlineTimer deadline(15000);
  while (!deadline.hasExpired()) {
    QDeadlineTimer frame(200);
    while (!frame.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QImage next = GrabScreen();
    if (next == last) break;
    last = std::move(next);
  }
  return last;
}

TEST(SampleScreenshot, TheOnePageSampleInItsWindow) {
  ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("offscreen")) << "needs a display";
  HostWorld world;
  world.ServeSampleApis();
  ASSERT_EQ(world.Init(json{{"preload_process_number", 0}}), VELTOR_OK);
  const QImage before = GrabScreen();
  const std::string appid = VELTOR_SAMPLE_ID_ONE_PAGE;
  const std::string port = world.Start(appid);
  ASSERT_FALSE(port.empty());
  ASSERT_TRUE(world.WaitLifecycle(kLifecycleDomReady, appid)) << world.Logs();
  const DevTools dev_tools(QString::fromStdString(port));
  const QString page = FindSamplePage(dev_tools, "one-page", 60000, false);
  ASSERT_FALSE(page.isEmpty()) << world.Logs();
  for (const char* step : {"storage", "systemInfo", "toast", "files"}) {
    dev_tools.Evaluate(page, QStringLiteral("SampleSteps.run('%1'); true").arg(QLatin1String(step)));
    EXPECT_TRUE(world.WaitReport(appid, step).is_object()) << step;
  }

  const QImage after = SettledScreen();
  const QRect window = ChangedArea(before, after);
  EXPECT_GT(window.width(), 200) << window.width();
  EXPECT_GT(window.height(), 300) << window.height();
  const QString folder = QStringLiteral(VELTOR_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(folder));
  EXPECT_TRUE(after.copy(window).save(folder + QStringLiteral("/sample-applet.png")));
  EXPECT_EQ(world.sdk().veltor_close_applet(appid.c_str()), VELTOR_OK);
  EXPECT_TRUE(world.guard().QuitAll());
}

}  // namespace
}  // namespace veltor_test

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
