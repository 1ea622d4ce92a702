// The title bar of the applet window: nothing styles it until the launch sets it up; from then
// on every page shown gives it the app's navigation style, the page's title and colours and
// its navigation button, and the first page view ready brings the capsule's buttons.
#include <QLabel>

#include "widgets/vel_capsule.h"
#include "widgets/vel_title_bar_widget.h"
#include "widgets/vel_titlebar_btn.h"
#include "window_test_env.h"

namespace window_test {
namespace {

namespace widgets = com::quandrel::veltor::widgets;
using webview::VelTorWebView;

struct StyleCase {
  const char* style;     // app.json "navigationStyle"
  bool bar;              // the bar shows after the set-up and with a page
  const char* title;     // the page's title on the bar
};

TEST(WindowTitleBar, TheLaunchSetsItUpAndEachPageStylesIt) {
  const StyleCase cases[] = {
      {"default", true, "标题"},
      {"customV2", true, ""},
      {"custom", false, ""},
      {"hide", false, "标题"},
  };
  for (const StyleCase& c : cases) {
    SCOPED_TRACE(c.style);
    ChromeScope scope;
    WindowUnderTest w(QStringLiteral(R"({"pages":["pages/a","pages/b"],"window":{"navigationStyle":"%1",
      "navigationBarTitleText":"标题","navigationBarTextStyle":"white","navigationBarBackgroundColor":"#123456"}})")
                          .arg(QLatin1String(c.style)));
    widgets::VelTitleBarWidget* bar = w->title_bar();
    // Before the set-up a page leaves the bar as it is.
    w.Show(domain::kPageNormal, QStringLiteral("pages/a"));
    EXPECT_EQ(bar->TitleLabel()->text(), "");
    EXPECT_FALSE(w->title_bar_inited());

    w->SetupTitleBar();
    EXPECT_TRUE(w->title_bar_inited());
    EXPECT_EQ(!bar->isHidden(), c.bar);
    webview::VelTorWebView* view = BlankView(domain::kPageNormal, QStringLiteral("pages/b"));
    w->ShowPage(view, VelTorWebView::kNaviBack, 0);
    EXPECT_EQ(!bar->isHidden(), c.bar);
    EXPECT_EQ(bar->TitleLabel()->text(), QString::fromUtf8(c.title));
    EXPECT_EQ(bar->palette().color(QPalette::Window), QColor(QStringLiteral("#123456")));
    EXPECT_EQ(bar->TitleLabel()->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_FALSE(bar->BackButton()->isHidden());
    EXPECT_TRUE(bar->HomeButton()->isHidden());
    EXPECT_EQ(bar->BackButton()->ImagePath(), ":/images/res/miniapps_back_default_light.png");
  }
}

TEST(WindowTitleBar, TheFirstPageReadyBringsTheCapsuleButtons) {
  ChromeScope scope;
  WindowUnderTest w(QStringLiteral(R"({"pages":["pages/a"],"resizable":true,
    "window":{"navigationBarHideMoreButton":true}})"));
  w->SetupTitleBar();
  w.Show(domain::kPageNormal, QStringLiteral("pages/a"));
  w->OnFirstViewReady();
  widgets::VelCapsule* capsule = w->title_bar()->Capsule();
  EXPECT_TRUE(capsule->isVisibleTo(w.get()));
  std::vector<std::string> shown;
  for (const char* name : {"moreButton", "minimizeButton", "maximizeButton", "closeButton"}) {
    if (!capsule->findChild<QWidget*>(QLatin1String(name))->isHidden()) shown.push_back(name);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"minimizeButton", "maximizeButton", "closeButton"}));
  // The title stops where the capsule begins.
  const QLabel* title = w->title_bar()->TitleLabel();
  EXPECT_LE(title->geometry().right(), capsule->geometry().left());
}

}  // namespace
}  // namespace window_test
