// Each sample applet's window as a person first sees it: the loading page with the applet's
// name, then the window at its size in the middle of the screen (the same place on the X
// display as the window's own widgets say), the title, the capsule's buttons at the bar's
// right end, the tab bar with the start page's tab selected, or the failure page of an
// applet that does not exist. The pixels are checked by the colours of regions; one picture
// of each sample goes to build/screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "event_waits.h"
#include "sample_window.h"
#include "widget_looks.h"
#include "x_display.h"

namespace veltor_test {
namespace {

using nlohmann::json;

const QColor kWhite(255, 255, 255);
const QColor kSelectedTab(0x12, 0x5a, 0xff);
const QColor kFailCloseBlue(69, 135, 246);

struct LooksCase {
  const char* name;
  const char* appid;
  const char* first_page;  // the page shown first; empty: the failure page
  const char* title;       // the title bar's text
  const char* loading;     // the loading page's name (empty: none known yet)
  json slow_road;          // requests held back, so that the loading page stays a while
  json slow_reply;         // their answer, after the wait
  QSize size;
  std::vector<std::string> capsule;  // the buttons shown, left to right
  std::vector<std::string> tabs;     // the tab bar's items (empty: no tab bar)
  std::string selected_tab;
  std::vector<std::string> column_titles;  // the titles of the column bars shown (frameset)
};

void PrintTo(const LooksCase& c, std::ostream* os) { *os << c.name; }

std::string Name(const ::testing::TestParamInfo<LooksCase>& info) { return info.param.name; }

// The texts of the tab bar's items in order, and which one is drawn in the selected colour.
std::vector<std::string> TabTexts(const WidgetTree& tree, std::string* selected) {
  std::vector<std::string> texts;
  const Widget* bar = tree.Named("tabbar");
  if (bar == nullptr || !bar->visible()) return texts;
  for (const Widget* item : tree.Under(*bar, [](const Widget& w) { return w.class_name().find("TabBarItemWidget") != std::string::npos; })) {
    for (const Widget* label : tree.Under(*item, [](const Widget& w) { return !w.text().empty(); })) {
      texts.push_back(label->text());
      if (label->node.value("styleSheet", "").find("#125aff") != std::string::npos) *selected = label->text();
    }
  }
  return texts;
}

class WindowLooks : public ::testing::TestWithParam<LooksCase> {};

TEST_P(WindowLooks, FromTheLoadingPageToTheFirstPage) {
  const LooksCase& c = GetParam();
  SampleWindow sample;
  sample.world().server().Rule(c.slow_road, c.slow_reply);
  ASSERT_TRUE(sample.Start(c.appid));

  // The loading page first, with the applet's name once it is known. The wait includes the
  // runtime's own start, which a loaded machine makes slow.
  const WidgetTree loading = sample.probe().WaitFor(
      [&](const WidgetTree& tree) {
        const Widget* page = tree.OfClass("::LoadingPage");
        const Widget* name = tree.Named("title");
        return page != nullptr && page->visible() &&
               (*c.loading == '\0' || (name != nullptr && name->text() == c.loading));
      },
      kShowMs);
  ASSERT_FALSE(loading.empty()) << "no loading page\n" << sample.world().Logs();
  // No page yet: no back or home button either.
  EXPECT_FALSE(loading.Named("backButton")->visible());
  EXPECT_FALSE(loading.Named("homeButton")->visible());
  const QRect loading_name = *c.loading != '\0' ? loading.Named("title")->global : QRect();
  const QImage loading_screen =
      GrabScreenWhen([&](const QImage& screen) { return loading_name.isNull() || DarkPixels(screen, loading_name) > 20; });
  sample.Save(loading_screen, QStringLiteral("window-loading-") + QString::fromLatin1(c.name));
  EXPECT_GT(ColourShare(loading_screen, loading.OfClass("::LoadingPage")->global, kWhite), 0.8);
  if (*c.loading != '\0') {
    // The name whole under the logo: ink in the label, none on its lowest rows (cut off).
    const QRect name = loading.Named("title")->global;
    EXPECT_GT(DarkPixels(loading_screen, name), 20);
    EXPECT_EQ(DarkPixels(loading_screen, QRect(name.left(), name.bottom() - 1, name.width(), 2)), 0)
        << "the applet's name is cut off";
  }

  // Then the first page, or the failure page.
  WidgetTree tree;
  if (*c.first_page != '\0') {
    ASSERT_TRUE(sample.world().WaitLifecycle(kLifecycleDomReady, c.appid)) << sample.world().Logs();
    tree = sample.WaitForPage(c.first_page);
  } else {
    ASSERT_TRUE(sample.world().WaitLifecycle(kLifecycleErrorPage, c.appid)) << sample.world().Logs();
    tree = sample.probe().WaitFor([](const WidgetTree& t) {
      const Widget* fail = t.Named("FailFrame");
      return fail != nullptr && fail->visible();
    });
  }
  ASSERT_FALSE(tree.empty());
  // A resizable applet grows to its size first; the capsule follows the first page.
  tree = sample.probe().WaitFor([&](const WidgetTree& t) {
    return t.OfClass("::AppWindow")->global.size() == c.size && CapsuleButtons(t) == c.capsule;
  });
  ASSERT_FALSE(tree.empty()) << "size or capsule not as expected";

  // The window is where the display shows it: the size asked for, in the middle of the screen.
  const QRect window = tree.OfClass("::AppWindow")->global;
  const QRect screen = ScreenGeometry();
  EXPECT_EQ(window.topLeft(), QPoint((screen.left() + screen.right()) / 2 - c.size.width() / 2,
                                     (screen.top() + screen.bottom()) / 2 - c.size.height() / 2));
  EXPECT_EQ(WindowAt(window.center()).geometry, window);

  // The title bar: the title, no back or home button on the first page, the capsule at the
  // right end, centred on the bar's height.
  const Widget* bar = tree.OfClass("::VelTitleBarWidget");
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->visible());
  EXPECT_EQ(tree.Named("whiteLabel")->text(), c.title);
  EXPECT_FALSE(tree.Named("backButton")->visible());
  EXPECT_FALSE(tree.Named("homeButton")->visible());
  if (!c.capsule.empty()) {
    const QRect capsule = tree.OfClass("::VelCapsule")->global;
    EXPECT_EQ(capsule.right(), bar->global.right() - 6);
    EXPECT_EQ(capsule.top() - bar->global.top(), (bar->global.height() - capsule.height()) / 2);
  }
  std::string selected;
  EXPECT_EQ(TabTexts(tree, &selected), c.tabs);
  EXPECT_EQ(selected, c.selected_tab);
  std::vector<std::string> column_titles;
  for (const Widget& w : tree.widgets()) {
    if (w.name() != "navigationBar" || !w.visible()) continue;
    for (const Widget* label : tree.Under(w, [](const Widget& l) { return !l.text().empty(); })) {
      column_titles.push_back(label->text());
    }
  }
  EXPECT_EQ(column_titles, c.column_titles);

  // The pixels: a white bar with the title's dark text, an icon in every capsule button, the
  // page's own text, the selected tab in its colour, the failure page's blue close button.
  if (*c.first_page != '\0') {
    ASSERT_TRUE(sample.WaitForElement(QStringLiteral("h1")));
  }
  const QImage screen_now = sample.Screenshot(QStringLiteral("window-") + QString::fromLatin1(c.name));
  tree = sample.probe().Tree();  // the places as the picture shows them
  ASSERT_FALSE(tree.empty());
  bar = tree.OfClass("::VelTitleBarWidget");
  const QRect left_of_title(bar->global.left() + 80, bar->global.top() + 2, 16, bar->global.height() - 4);
  EXPECT_GT(ColourShare(screen_now, left_of_title, kWhite), 0.95);
  if (*c.title != '\0') {
    EXPECT_GT(DarkPixels(screen_now, tree.Named("whiteLabel")->global), 20);
  }
  for (const std::string& button : c.capsule) {
    EXPECT_GT(DarkPixels(screen_now, tree.Named(button)->global), 10) << button;
  }
  if (!c.selected_tab.empty()) {
    const Widget* label = tree.Find([&](const Widget& w) { return w.text() == c.selected_tab; });
    const QRect item = tree.Parent(*label)->global;
    EXPECT_GT(ColourShare(screen_now, item, kSelectedTab, 40) * item.width() * item.height(), 30);
  }
  // Square corners in the window's own colours: nothing of what lies under the window
  // (black on a bare display) shows through at its corners.
  const QRect shown = tree.OfClass("::AppWindow")->global;
  for (const QPoint& corner : {shown.topLeft(), shown.topRight() - QPoint(3, 0), shown.bottomLeft() - QPoint(0, 3),
                               shown.bottomRight() - QPoint(3, 3)}) {
    EXPECT_EQ(DarkPixels(screen_now, QRect(corner, QSize(4, 4)), 80), 0) << "a dark corner at " << corner.x() << ","
                                                                         << corner.y();
  }
  if (*c.first_page != '\0') {
    EXPECT_GT(DarkPixels(screen_now, tree.PageView(c.first_page)->global), 100) << "the page shows no text";
  } else {
    EXPECT_NE(tree.Find([](const Widget& w) { return w.visible() && w.text() == "小程序打开失败"; }), nullptr);
    EXPECT_GT(ColourShare(screen_now, tree.Named("failCloseButton")->global.adjusted(4, 4, -4, -4), kFailCloseBlue),
              0.5);
  }
  EXPECT_TRUE(sample.world().guard().QuitAll());
}

INSTANTIATE_TEST_SUITE_P(
    Samples, WindowLooks,
    ::testing::Values(
        LooksCase{"OnePage", VELTOR_SAMPLE_ID_ONE_PAGE, "pages/index/index", "单页样例", "单页样例",
                  {{"path_prefix", "/files/" VELTOR_SAMPLE_ID_ONE_PAGE "/"}}, {{"delay_ms", 4000}}, QSize(414, 736),
                  {"moreButton", "minimizeButton", "closeButton"}, {}, "", {}},
        LooksCase{"Tabbed", VELTOR_SAMPLE_ID_TABBED, "pages/home/index", "多页样例", "多页样例",
                  {{"path_prefix", "/files/" VELTOR_SAMPLE_ID_TABBED "/"}}, {{"delay_ms", 4000}}, QSize(414, 736),
                  {"moreButton", "minimizeButton", "closeButton"}, {"首页", "列表", "网页"}, "首页", {}},
        LooksCase{"Frameset", VELTOR_SAMPLE_ID_FRAMESET, "pages/nav/index", "分栏样例", "分栏样例",
                  {{"path_prefix", "/files/" VELTOR_SAMPLE_ID_FRAMESET "/"}}, {{"delay_ms", 4000}}, QSize(1024, 812),
                  {"moreButton", "minimizeButton", "maximizeButton", "closeButton"}, {"导航", "设置"}, "导航",
                  {"分栏样例"}},
        LooksCase{"WebPage", VELTOR_SAMPLE_ID_WEB_PAGE, "https://sample-web.invalid/index.html?from=sample", "网页样例", "网页样例",
                  {{"path_prefix", "/files/" VELTOR_SAMPLE_ID_WEB_PAGE "/"}}, {{"delay_ms", 4000}}, QSize(414, 736),
                  {"moreButton", "minimizeButton", "closeButton"}, {}, "", {}},
        LooksCase{"Missing", VELTOR_SAMPLE_ID_UNPUBLISHED, "", "", "", {{"endpoint", "gray-release"}},
                  {{"status", 400}, {"json", {{"errcode", "VZ_APP_ID_NOT_FOUND"}, {"error", "no such applet"}}}, {"delay_ms", 4000}},
                  QSize(414, 736),
                  {}, {}, "", {}}),
    Name);

}  // namespace
}  // namespace veltor_test
