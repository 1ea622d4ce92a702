// Window geometry from the start options, the two layouts' page sizes, the portrait layout
// and the resize report.
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>

#include "manager/app_frameset_layout.h"
#include "manager/window_options.h"
#include "storage/settings_repository.h"
#include "widgets/tab_bar_widget.h"
#include "widgets/vel_navigation_bar_widget.h"
#include "widgets/vel_page_widget.h"
#include "widgets/vel_title_bar_widget.h"
#include "window_test_env.h"

namespace window_test {
namespace {

using manager::WindowOptions;

// The available area is 40 pixels shorter than the screen. QRect's right and bottom are inclusive,
// so centring works from 1919 and 1039, not from 1920 and 1040.
const QRect kFull(0, 0, 1920, 1080);
const QRect kAvailable(0, 0, 1920, 1040);

// Each row gives the options and the geometry expected from them. For scale 2 the width is 414 * 2
// = 828, while the height 736 * 2 = 1472 is cut to the available 1040. The minimum 300 by 600
// becomes 600 by 1200 and is cut to 1040 likewise. Centring would put the top at 519 - 520 = -1,
// and the row expects 0.
TEST(WindowOptions, SizeScalePositionAndTabletFromTheOptions) {
  struct Case {
    const char* name;
    Json settings;
    bool remembered;
    QSize size;
    QSize minimum;
    QPoint position;
    bool maximized;
  };
  // Centred: ((0 + 1919) / 2 - w / 2, (0 + 1039) / 2 - h / 2).
  const Case cases[] = {
      {"defaults", Json::object(), false, {414, 736}, {0, 0}, {959 - 207, 519 - 368}, false},
      {"remembered resizable", Json::object(), true, {1024, 812}, {0, 0}, {959 - 512, 519 - 406}, false},
      {"scale 2", {{"window_scale_factor", "2"}, {"window_min_width", "300"}, {"window_min_height", "600"}},
       false, {828, 1040}, {600, 1040}, {959 - 414, 0}, false},
      {"scale 0.5 acts as 1", {{"window_scale_factor", "0.5"}}, false, {414, 736}, {0, 0}, {752, 151}, false},
      {"scale not a number acts as 1", {{"window_scale_factor", "x"}}, false, {414, 736}, {0, 0}, {752, 151}, false},
      {"scale 7 acts as 5", {{"window_scale_factor", "7"}, {"window_width", "100"}, {"window_height", "100"}}, false,
       {500, 500}, {0, 0}, {959 - 250, 519 - 250}, false},
      {"left without top centres", {{"window_left", "10"}}, false, {414, 736}, {0, 0}, {752, 151}, false},
      {"left and top", {{"window_left", "10"}, {"window_top", "20"}}, false, {414, 736}, {0, 0}, {10, 20}, false},
      {"tablet on a screen that is not there", {{"view_mode", "tablet"}, {"boot_screen", "1"}}, false, {1920, 1040},
       {0, 0}, {0, 0}, true},
      {"a width as a JSON number is no option", {{"window_width", 900}}, false, {414, 736}, {0, 0}, {752, 151}, false},
      {"a width that is no number takes the default", {{"window_width", "wide"}}, false, {414, 736}, {0, 0},
       {752, 151}, false},
      // Values near the integer limits are taken at the largest window geometry (2^24 - 1).
      {"a width at the limit is the screen's", {{"window_width", "2147483647"}, {"window_scale_factor", "4.5"}},
       false, {1920, 1040}, {0, 0}, {0, 0}, false},
      {"a minimum at the lower limit", {{"window_min_width", "-2147483648"}, {"window_scale_factor", "2"}}, false,
       {828, 1040}, {-2 * ((1 << 24) - 1), 0}, {959 - 414, 0}, false},
      {"a place at the limit", {{"window_left", "2147483647"}, {"window_top", "-2147483648"}}, false, {414, 736},
       {0, 0}, {(1 << 24) - 1, -((1 << 24) - 1)}, false},
      {"scale nan acts as 1", {{"window_scale_factor", "nan"}}, false, {414, 736}, {0, 0}, {752, 151}, false},
  };
  // Every row gets its own scope, so the options of one row cannot leak into the next; the row's
  // name is printed with a failed check.
  for (const Case& c : cases) {
    ChromeScope scope(c.settings);
    const WindowOptions options = WindowOptions::FromConfig(Service().GetConfig());
    // The list holds one screen, so boot_screen 1 in the tablet row points past its end; that row
    // still expects the whole available area, maximized.
    const WindowOptions::Geometry g = options.Compute(c.remembered, kFull, kAvailable, {kAvailable});
    EXPECT_EQ(g.size, c.size) << c.name;
    EXPECT_EQ(g.minimum, c.minimum) << c.name;
    EXPECT_EQ(g.position, c.position) << c.name;
    EXPECT_EQ(g.maximized, c.maximized) << c.name;
  }
}

// The stored key joins the app id, the word resizable and the version, so it counts only while the
// service has an applet of version 1.0.0. With has_applet_ turned off, the same stored value no
// longer applies and the second window opens at the default 414 by 736.
TEST(WindowOptions, TheWindowOpensRememberedResizableAtTheLargeSize) {
  ChromeScope scope;
  Service().has_applet_ = true;
  Service().applet_.version = QStringLiteral("1.0.0");
  ASSERT_TRUE(com::quandrel::veltor::service::SettingsRepository::Set(QStringLiteral("vtapp1:resizable:1.0.0"),
                                                                        QStringLiteral("true")));
  WindowUnderTest w(QStringLiteral("{}"), false);
  EXPECT_EQ(w->size(), QSize(1024, 812));
  // The real primary screen is used here instead of the fixed rectangles, so the expected position
  // must be worked out from its geometry; 512 and 406 are half of 1024 and 812.
  const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(w->pos(), QPoint((a.left() + a.right()) / 2 - 512, (a.top() + a.bottom()) / 2 - 406));
  Service().has_applet_ = false;
  WindowUnderTest fresh(QStringLiteral("{}"), false);
  EXPECT_EQ(fresh->size(), QSize(414, 736));
}

// Pages a and b are in the tab list and c is not, which gives the layout test one page of each
// kind.
const char kTabbed[] = R"({"pages":["pages/a","pages/b","pages/c"],
  "tabBar":{"list":[{"pagePath":"pages/a","text":"A"},{"pagePath":"pages/b","text":"B"}]}})";

// In the stacked layout the tab bar lies below the page, so it takes height from tab pages alone.
// A normal page has the full 414 by 736 less the title bar and 2 pixels, and a tab page grows to
// that same height once the tab bar is hidden.
TEST(WindowLayout, StackedPageSizesFollowTheBars) {
  ChromeScope scope;
  WindowUnderTest w(QString::fromLatin1(kTabbed));
  w->resize(414, 736);
  const int title = w->title_bar()->height();
  ASSERT_GT(title, 0);
  const int tab = w->tab_bar()->height();
  domain::PageModel tab_page(1, QStringLiteral("pages/a"), {}, {}, {}, domain::kPageTab);
  domain::PageModel page(2, QStringLiteral("pages/c"), {}, {}, {}, domain::kPageNormal);
  EXPECT_EQ(w->GetPageWidth(&tab_page), 414);
  EXPECT_EQ(w->GetPageHeight(&tab_page), 736 - tab - title - 2);
  EXPECT_EQ(w->GetPageHeight(&page), 736 - title - 2);
  w->layout_strategy()->HideTabBar();
  EXPECT_EQ(w->GetPageHeight(&tab_page), 736 - title - 2);
}

// The tab bar stands beside the columns here, so it takes width and not height. With a tab bar of
// 60, for example, 1202 - 2 - 60 = 1140 pixels are shared: a main stretch of 70 gives 798 to the
// main column and 342 to the tab column. At 80 they become 912 and 228, and swapping the columns
// exchanges these two widths.
TEST(WindowLayout, FramesetColumnsShareTheWidthByTheirStretch) {
  ChromeScope scope;
  WindowUnderTest w(QStringLiteral(R"({"resizable":true,"frameset":true,"framesetData":{"mainStretch":70},
    "pages":["pages/a","pages/b","pages/c"],
    "tabBar":{"list":[{"pagePath":"pages/a"},{"pagePath":"pages/b"},{"pagePath":"pages/c"}]}})"));
  // Asserted and not just expected, because the stretch and column checks below make sense only
  // with this layout.
  ASSERT_NE(dynamic_cast<manager::AppFramesetLayout*>(w->layout_strategy()), nullptr);
  w->resize(1202, 800);
  // Kept as a float so the share is cut to whole pixels only at the end: 1139 * 30 / 100 is 341.7
  // and gives 341.
  const float shared = static_cast<float>(1202 - 2 - w->tab_bar()->width());
  domain::PageModel tab_page(1, QStringLiteral("pages/a"), {}, {}, {}, domain::kPageTab);
  domain::PageModel page(2, QStringLiteral("pages/x"), {}, {}, {}, domain::kPageNormal);
  EXPECT_EQ(w->GetPageWidth(&tab_page), static_cast<int>(shared * 30 / 100));
  EXPECT_EQ(w->GetPageWidth(&page), static_cast<int>(shared * 70 / 100));
  EXPECT_EQ(w->grid_layout()->columnStretch(manager::AppFramesetLayout::kTabPageColumn), 30);
  // The argument is the main column's share; the tab column gets the rest up to 100.
  w->SetFramesetStretch(80);
  EXPECT_EQ(w->GetPageWidth(&tab_page), static_cast<int>(shared * 20 / 100));
  EXPECT_EQ(w->GetPageWidth(&page), static_cast<int>(shared * 80 / 100));
  w->SetFramesetStretch(85);  // out of range: nothing changes
  EXPECT_EQ(w->GetPageWidth(&page), static_cast<int>(shared * 80 / 100));
  w->SwapFrameset();
  // The columns changed places; the grid columns kept their stretch.
  EXPECT_EQ(w->GetPageWidth(&tab_page), static_cast<int>(shared * 80 / 100));
  EXPECT_EQ(w->GetPageWidth(&page), static_cast<int>(shared * 20 / 100));
  // In this layout a page also loses the height of its own column's navigation bar, on top of the
  // window's title bar.
  EXPECT_EQ(w->GetPageHeight(&page), 800 - w->main_column()->NavigationBar()->height() - w->title_bar()->height() - 2);
}

// A web page's title goes to the bar of the column that shows its page, the window's bar keeps
// the applet's name; a hidden tab bar gives its room to the columns.
TEST(WindowLayout, FramesetTitlesGoToTheirColumnAndAHiddenTabBarGivesItsRoom) {
  ChromeScope scope;
  WindowUnderTest w(QStringLiteral(R"({"resizable":true,"frameset":true,
    "pages":["pages/a","pages/b","pages/x"],
    "tabBar":{"list":[{"pagePath":"pages/a"},{"pagePath":"pages/b"}]}})"));
  ASSERT_NE(dynamic_cast<manager::AppFramesetLayout*>(w->layout_strategy()), nullptr);
  webview::VelTorWebView* tab_page = w.Show(domain::kPageTab, QStringLiteral("pages/a"));
  webview::VelTorWebView* other = w.Show(domain::kPageNormal, QStringLiteral("pages/x"));
  // Read before any page title is set, so the last title check can show that neither call touched
  // the window's bar.
  const QString window_title = w->title_bar()->TitleText();
  // The view passed along decides the column: this one was shown as a normal page, so its title
  // goes to the main column.
  w->layout_strategy()->SetPageTitle(QStringLiteral("web title"), other);
  EXPECT_EQ(w->main_column()->NavigationBar()->TitleLabel()->text(), QStringLiteral("web title"));
  EXPECT_NE(w->tab_column()->NavigationBar()->TitleLabel()->text(), QStringLiteral("web title"));
  w->layout_strategy()->SetPageTitle(QStringLiteral("tab title"), tab_page);
  EXPECT_EQ(w->tab_column()->NavigationBar()->TitleLabel()->text(), QStringLiteral("tab title"));
  EXPECT_EQ(w->title_bar()->TitleText(), window_title);

  w->resize(1202, 800);
  domain::PageModel page(9, QStringLiteral("pages/x"), {}, {}, {}, domain::kPageNormal);
  const int with_bar = w->GetPageWidth(&page);
  w->layout_strategy()->HideTabBar();
  EXPECT_TRUE(w->tab_bar()->isHidden());
  EXPECT_TRUE(w->layout_strategy()->IsTabBarHidden(page));
  EXPECT_GT(w->GetPageWidth(&page), with_bar);
  // The sum is exact because 1200 is a multiple of 100: each percent is 12 whole pixels, so
  // cutting to integers loses nothing in either column.
  EXPECT_EQ(w->GetPageWidth(&page) + w->GetPageWidth(tab_page->page_model_.get()), 1202 - 2);
}

// Asking for a frameset is not enough. Without a tab list there is nothing to fill the tab column,
// and the window must take another layout.
TEST(WindowLayout, FramesetNeedsATabList) {
  ChromeScope scope;
  WindowUnderTest w(QStringLiteral(R"({"resizable":true,"frameset":true,"pages":["pages/a"]})"));
  EXPECT_EQ(dynamic_cast<manager::AppFramesetLayout*>(w->layout_strategy()), nullptr);
}

// The page is held at 410 pixels in a window of 1000, so 1000 - 410 = 590 is left over and split
// into margins of 295 on each side.
TEST(WindowLayout, PortraitNarrowsThePagesAndCentresTheBar) {
  ChromeScope scope(Json{{"orientation", "portrait"}});
  WindowUnderTest w;
  w->resize(1000, 800);
  // Called after the resize so that the margins are worked out from the width of 1000.
  w->ApplyOrientation();
  domain::PageModel page(2, QStringLiteral("pages/c"), {}, {}, {}, domain::kPageNormal);
  EXPECT_EQ(w->GetPageWidth(&page), 410);
  EXPECT_EQ(w->main_layout()->contentsMargins(), QMargins(295, 0, 295, 0));
  EXPECT_EQ(w->title_bar()->width(), 410);
  EXPECT_EQ(w->minimumWidth(), 20);
}

// The resizes come in one burst without the event loop running between them, so they must collapse
// into a single round of reports, one for the view in each column.
TEST(WindowLayout, ThreeResizesGiveOneReportPerColumnViewASecondLater) {
  ChromeScope scope;
  WindowUnderTest w(QStringLiteral(R"({"resizable":true,"frameset":true,"framesetData":{"mainStretch":50},
    "pages":["pages/a","pages/x"],"tabBar":{"list":[{"pagePath":"pages/a"}]}})"));
  webview::VelTorWebView* tab_view = w.Show(domain::kPageTab, QStringLiteral("pages/a"));
  webview::VelTorWebView* main_view = w.Show(domain::kPageNormal, QStringLiteral("pages/x"));
  ASSERT_EQ(w->CurrentPageView(w->main_column()), main_view);
  ASSERT_EQ(w->CurrentPageView(w->tab_column()), tab_view);
  // The resizable applet's window first grows to its resizable size.
  ASSERT_TRUE(WaitFor([&] { return w->size() == QSize(1024, 812) && !w->resize_timer()->isActive(); }, 5000));
  // The spy starts only after the window's own growth has settled and its timer has stopped; a
  // report from that growth would otherwise be counted with the ones below.
  QSignalSpy reports(w.get(), &manager::AppWindow::CallServiceSubscribeHandler);
  QElapsedTimer clock;
  clock.start();
  w->resize(900, 700);
  w->resize(901, 700);
  w->resize(902, 700);
  ASSERT_TRUE(WaitFor([&] { return reports.size() >= 2; }, 5000));
  // The clock started before the first resize. The limit is 900 and not a full second, which
  // leaves room for a timer that fires slightly early.
  EXPECT_GE(clock.elapsed(), 900);
  // The report stopped the timer: nothing further follows.
  EXPECT_FALSE(w->resize_timer()->isActive());
  ASSERT_EQ(reports.size(), 2);
  std::vector<int64_t> ids;
  // A report carries the event name, the parameters as JSON text and the view's id. The id is a
  // number in the signal but a string inside the JSON, so the two are compared as text.
  for (const QList<QVariant>& report : reports) {
    EXPECT_EQ(report.at(0).toString(), "onResize");
    const Json params = Json::parse(report.at(1).toString().toStdString());
    ASSERT_TRUE(params.at("webviewId").is_string());
    EXPECT_EQ(std::to_string(report.at(2).toLongLong()), params.at("webviewId").get<std::string>());
    EXPECT_EQ(params.at("size").at("screenWidth"), w->width());
    ids.push_back(report.at(2).toLongLong());
  }
  // The order is part of the check: the main column's view is reported before the tab column's.
  EXPECT_EQ(ids, (std::vector<int64_t>{main_view->page_model_->id, tab_view->page_model_->id}));
}

}  // namespace
}  // namespace window_test
