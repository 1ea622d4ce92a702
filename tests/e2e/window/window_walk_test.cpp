// The applet window used as a person uses it, every click through the widget-inspection
// server: a walk through the tabbed sample's routes (forward with the back button, back with
// its slide, the tab bar, a relaunch), the capsule's four buttons, and the dialogs a page
// opens, each answered by a click.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "event_waits.h"
#include "runtime_processes.h"
#include "sample_window.h"
#include "widget_looks.h"
#include "x_display.h"

namespace veltor_test {
namespace {

using nlohmann::json;

const QColor kDetailBar(0x12, 0x5a, 0xff);

const Widget* TabLabel(const WidgetTree& tree, const std::string& text) {
  const Widget* bar = tree.Named("tabbar");
  if (bar == nullptr) return nullptr;
  for (const Widget* label : tree.Under(*bar, [&](const Widget& w) { return w.text() == text; })) return label;
  return nullptr;
}

bool TabSelected(const WidgetTree& tree, const std::string& text) {
  const Widget* label = TabLabel(tree, text);
  return label != nullptr && label->node.value("styleSheet", "").find("#125aff") != std::string::npos;
}

std::string Title(const WidgetTree& tree) { return tree.Named("whiteLabel")->text(); }

// The page is in its column's place, not sliding.
bool InPlace(const WidgetTree& tree, const std::string& path) {
  const Widget* view = tree.PageView(path);
  const Widget* column = tree.Named("pageContainer");
  return view != nullptr && column != nullptr && view->global == column->global;
}

TEST(RouteWalk, BackSlidesOutTabsSwitchAndReLaunchStartsOver) {
  SampleWindow sample;
  ASSERT_TRUE(sample.Start(VELTOR_SAMPLE_ID_TABBED));
  ASSERT_FALSE(sample.WaitForPage(kHome).empty()) << sample.world().Logs();

  // Forward: the detail page slides in; the bar takes the page's own title and colour and a
  // back button with its image; the page fills its column.
  ASSERT_TRUE(sample.ClickInPage(kHome, QStringLiteral("[data-step=navigateTo]")));
  WidgetTree tree = sample.probe().WaitFor([](const WidgetTree& t) {
    return InPlace(t, kDetail) && Title(t) == "详情" && Shown(t, "backButton");
  });
  ASSERT_FALSE(tree.empty()) << "the detail page did not come";
  EXPECT_EQ(tree.Named("backButton")->node.value("imagePath", ""), ":/images/res/miniapps_back_default_light.png");
  EXPECT_EQ(tree.OfClass("::VelTitleBarWidget")->node.value("background", ""), "#ff125aff");
  EXPECT_FALSE(Shown(tree, "tabbar"));
  QImage screen = sample.Screenshot(QStringLiteral("window-walk-detail"));
  tree = sample.probe().Tree();  // the places as the picture shows them
  const QRect bar = tree.OfClass("::VelTitleBarWidget")->global;
  EXPECT_GT(ColourShare(screen, QRect(bar.left() + 80, bar.top() + 2, 16, bar.height() - 4), kDetailBar), 0.95);
  EXPECT_GT(DarkPixels(screen, tree.Named("backButton")->global), 10);
  // The title is written in white on the blue bar.
  EXPECT_GT(ColourShare(screen, tree.Named("whiteLabel")->global, QColor(255, 255, 255), 30) *
                tree.Named("whiteLabel")->global.width() * tree.Named("whiteLabel")->global.height(),
            20);

  // Back: the detail page slides out to the right over the home page, and only then goes.
  ASSERT_TRUE(sample.ClickNamed("backButton"));
  bool slid = false;
  tree = sample.probe().WaitFor(
      [&](const WidgetTree& t) {
        const Widget* going = t.PageView(kDetail);
        const Widget* column = t.Named("pageContainer");
        if (going != nullptr && going->global.left() > column->global.left() &&
            going->global.left() < column->global.right()) {
          slid = true;
        }
        return going == nullptr && InPlace(t, kHome);
      },
      10000);
  ASSERT_FALSE(tree.empty()) << "the home page did not come back";
  EXPECT_TRUE(slid) << "the detail page left without sliding";
  EXPECT_EQ(Title(tree), "多页样例");
  EXPECT_FALSE(Shown(tree, "backButton"));
  EXPECT_EQ(tree.OfClass("::VelTitleBarWidget")->node.value("background", ""), "#ffffffff");
  EXPECT_TRUE(Shown(tree, "tabbar"));
  EXPECT_TRUE(TabSelected(tree, "首页"));

  // The tab bar: the list tab is selected and its page shows.
  const Widget* list_tab = TabLabel(tree, "列表");
  ASSERT_NE(list_tab, nullptr);
  ASSERT_TRUE(sample.probe().Click(*tree.Parent(*list_tab)));
  tree = sample.probe().WaitFor(
      [](const WidgetTree& t) { return InPlace(t, kList) && TabSelected(t, "列表") && !TabSelected(t, "首页"); });
  ASSERT_FALSE(tree.empty()) << "the list tab did not come";

  // Back to the first tab, forward again, and a relaunch from the detail page: the home
  // page starts over, without a back button.
  ASSERT_TRUE(sample.probe().Click(*tree.Parent(*TabLabel(tree, "首页"))));
  ASSERT_FALSE(sample.probe().WaitFor([](const WidgetTree& t) { return InPlace(t, kHome); }).empty());
  ASSERT_TRUE(sample.ClickInPage(kHome, QStringLiteral("[data-step=navigateTo]")));
  ASSERT_FALSE(sample.probe()
                   .WaitFor([](const WidgetTree& t) { return InPlace(t, kDetail) && Shown(t, "backButton"); })
                   .empty());
  sample.EvaluateWhere(QStringLiteral("[data-step=navigateBack]"),
                       QStringLiteral("VelChatJSBridge.call('reLaunch', {url: '/pages/home/index?again=1'}); true"));
  tree = sample.probe().WaitFor([](const WidgetTree& t) {
    return InPlace(t, kHome) && t.PageView(kDetail) == nullptr && !Shown(t, "backButton") && Title(t) == "多页样例";
  });
  ASSERT_FALSE(tree.empty()) << "the relaunch did not start over";

  // A page alone on the stack that is neither the entry nor a tab page gets the home button,
  // which starts the applet over at its entry page.
  sample.EvaluateWhere(QStringLiteral("[data-step=navigateTo]"),
                       QStringLiteral("VelChatJSBridge.call('reLaunch', {url: '/sub/pages/detail/index'}); true"));
  tree = sample.probe().WaitFor(
      [](const WidgetTree& t) { return InPlace(t, kDetail) && Shown(t, "homeButton") && !Shown(t, "backButton"); });
  ASSERT_FALSE(tree.empty()) << "no home button";
  EXPECT_EQ(tree.Named("homeButton")->node.value("imagePath", ""), ":/images/res/miniapps_home_default_light.png");
  ASSERT_TRUE(sample.ClickNamed("homeButton"));
  tree = sample.probe().WaitFor([](const WidgetTree& t) {
    return InPlace(t, kHome) && !Shown(t, "homeButton") && !Shown(t, "backButton") && TabSelected(t, "首页");
  });
  EXPECT_FALSE(tree.empty()) << "the home button did not start over";
  EXPECT_TRUE(sample.world().guard().QuitAll());
}

// The bar of the column that holds the page stack named `stack` ("pageContainer" for the main
// column, "tabPageContainer" for the tab column), and a widget of that bar.
const Widget* ColumnBarPart(const WidgetTree& tree, const char* stack, const std::string& part) {
  const Widget* container = tree.Named(stack);
  const Widget* column = container != nullptr ? tree.Parent(*container) : nullptr;
  if (column == nullptr) return nullptr;
  for (const Widget* w : tree.Under(*column, [&](const Widget& x) { return x.name() == part; })) return w;
  return nullptr;
}

std::string ColumnTitle(const WidgetTree& tree, const char* stack) {
  const Widget* bar = ColumnBarPart(tree, stack, "navigationBar");
  if (bar == nullptr || !bar->visible()) return "(hidden)";
  for (const Widget* label : tree.Under(*bar, [](const Widget& w) { return !w.text().empty(); })) return label->text();
  return std::string();
}

TEST(FramesetColumns, EachColumnHasItsOwnBarAndBackButton) {
  SampleWindow sample;
  ASSERT_TRUE(sample.Start(VELTOR_SAMPLE_ID_FRAMESET));
  ASSERT_FALSE(sample.WaitForPage("pages/nav/index").empty()) << sample.world().Logs();
  WidgetTree tree = sample.probe().WaitFor([](const WidgetTree& t) {
    return ColumnTitle(t, "tabPageContainer") == "分栏样例" && ColumnTitle(t, "pageContainer") == "(hidden)";
  });
  ASSERT_FALSE(tree.empty()) << "the tab column's bar";

  // A page opened from the tab column goes to the main column, whose bar shows its title and
  // a back button; the window's bar keeps the applet's name and no button.
  ASSERT_TRUE(sample.ClickInPage("pages/nav/index", QStringLiteral("[data-step=openDetail]")));
  tree = sample.probe().WaitFor([](const WidgetTree& t) {
    const Widget* back = ColumnBarPart(t, "pageContainer", "navigationBackButton");
    return t.PageView("pages/detail/index") != nullptr && ColumnTitle(t, "pageContainer") == "分栏样例" &&
           back != nullptr && back->visible();
  });
  ASSERT_FALSE(tree.empty()) << "the main column's bar\n" << sample.world().Logs();
  EXPECT_EQ(ColumnBarPart(tree, "pageContainer", "navigationBackButton")->node.value("imagePath", ""),
            ":/images/res/miniapps_back_default.svg");
  EXPECT_FALSE(Shown(tree, "backButton"));
  EXPECT_EQ(Title(tree), "分栏样例");
  EXPECT_NE(tree.PageView("pages/nav/index"), nullptr);
  const QImage screen = sample.Screenshot(QStringLiteral("window-frameset-detail"));
  tree = sample.probe().Tree();  // the places as the picture shows them
  EXPECT_GT(DarkPixels(screen, ColumnBarPart(tree, "pageContainer", "navigationBackButton")->global), 10);

  // Its back button empties the main column again.
  ASSERT_TRUE(sample.probe().Click(*ColumnBarPart(tree, "pageContainer", "navigationBackButton")));
  tree = sample.probe().WaitFor([](const WidgetTree& t) {
    return t.PageView("pages/detail/index") == nullptr && ColumnTitle(t, "pageContainer") == "(hidden)";
  });
  EXPECT_FALSE(tree.empty()) << "the detail page stayed";
  EXPECT_TRUE(sample.world().guard().QuitAll());
}

TEST(Capsule, CloseEndsTheApplet) {
  SampleWindow sample;
  ASSERT_TRUE(sample.Start(VELTOR_SAMPLE_ID_ONE_PAGE));
  ASSERT_FALSE(sample.WaitForPage(kOnePage).empty()) << sample.world().Logs();
  const std::optional<Runtime> runtime = sample.world().RuntimeFor(VELTOR_SAMPLE_ID_ONE_PAGE);
  ASSERT_TRUE(runtime.has_value());
  const QRect window = sample.WindowRect();
  ASSERT_FALSE(sample.probe()
                   .WaitFor([](const WidgetTree& t) { return Shown(t, "closeButton"); })
                   .empty());
  ASSERT_TRUE(sample.XClickNamed("closeButton"));
  EXPECT_TRUE(sample.world().WaitLifecycle(kLifecycleClosed, VELTOR_SAMPLE_ID_ONE_PAGE)) << sample.world().Logs();
  ASSERT_TRUE(WaitForProcessEnd(runtime->pid));
  EXPECT_FALSE(WindowAt(window.center()).viewable);
  // The runtime ran its close sequence to the end: the guard went, the engine's pages
  // before its profile.
  const std::string records = RuntimeRecords(sample.world().env().data_root(), runtime->pid);
  const std::size_t close = records.find("SubWidgetNotifyType::kClose");
  ASSERT_NE(close, std::string::npos) << records;
  EXPECT_NE(records.find("Remove guard file", close), std::string::npos) << records;
  EXPECT_EQ(sample.world().Logs().find("still not deleted"), std::string::npos);
  EXPECT_EQ(sample.world().sdk().veltor_is_applet_open(VELTOR_SAMPLE_ID_ONE_PAGE), 0);
}

TEST(Capsule, MinimiseHidesTheWindow) {
  WindowManager manager;
  if (!manager.Start()) GTEST_SKIP() << "no window manager (openbox) to minimise the window";
  SampleWindow sample;
  ASSERT_TRUE(sample.Start(VELTOR_SAMPLE_ID_ONE_PAGE));
  ASSERT_FALSE(sample.WaitForPage(kOnePage).empty()) << sample.world().Logs();
  ASSERT_FALSE(sample.probe().WaitFor([](const WidgetTree& t) { return Shown(t, "minimizeButton"); }).empty());
  const QRect window = sample.WindowRect();
  ASSERT_TRUE(WindowAt(window.center()).viewable);
  ASSERT_TRUE(sample.ClickNamed("minimizeButton"));
  const WidgetTree tree = sample.probe().WaitFor(
      [&](const WidgetTree& t) {
        return t.OfClass("::AppWindow")->node.value("isMinimized", false) && !WindowAt(window.center()).viewable;
      },
      10000);
  EXPECT_FALSE(tree.empty()) << "the window is still on the screen";
  EXPECT_TRUE(sample.world().guard().QuitAll());
}

TEST(Capsule, MaximiseTogglesAResizableApplet) {
  WindowManager manager;
  if (!manager.Start()) GTEST_SKIP() << "no window manager (openbox) to maximise the window";
  SampleWindow sample;
  ASSERT_TRUE(sample.Start(VELTOR_SAMPLE_ID_FRAMESET));
  ASSERT_FALSE(sample.WaitForPage("pages/nav/index").empty()) << sample.world().Logs();
  const WidgetTree start = sample.probe().WaitFor([](const WidgetTree& t) {
    return Shown(t, "maximizeButton") && t.OfClass("::AppWindow")->global.size() == QSize(1024, 812);
  });
  ASSERT_FALSE(start.empty());
  const QRect normal = start.OfClass("::AppWindow")->global;
  struct Step {
    bool maximized;
    QRect geometry;     // the window's place afterwards
    const char* image;  // the button's picture afterwards
  };
  for (const Step& step : {Step{true, ScreenGeometry(), ":/images/res/miniapps_normalize_light.svg"},
                           Step{false, normal, ":/images/res/miniapps_maximize_light.svg"}}) {
    ASSERT_TRUE(sample.ClickNamed("maximizeButton"));
    const WidgetTree tree = sample.probe().WaitFor(
        [&](const WidgetTree& t) {
          const Widget* window = t.OfClass("::AppWindow");
          return window->node.value("isMaximized", !step.maximized) == step.maximized &&
                 window->global == step.geometry && WindowAt(step.geometry.center()).geometry == step.geometry &&
                 t.Named("maximizeButton")->node.value("imagePath", "") == step.image;
        },
        10000);
    const WidgetTree now = sample.probe().Tree();
    EXPECT_FALSE(tree.empty()) << "maximised: " << step.maximized << " window "
                               << now.OfClass("::AppWindow")->node.dump() << " button "
                               << now.Named("maximizeButton")->node.value("imagePath", "");
  }
  EXPECT_TRUE(sample.world().guard().QuitAll());
}

TEST(Capsule, MoreOpensTheMenu) {
  SampleWindow sample;
  ASSERT_TRUE(sample.Start(VELTOR_SAMPLE_ID_TABBED));
  ASSERT_FALSE(sample.WaitForPage(kHome).empty()) << sample.world().Logs();
  ASSERT_FALSE(sample.probe().WaitFor([](const WidgetTree& t) { return Shown(t, "moreButton"); }).empty());
  ASSERT_TRUE(sample.ClickNamed("moreButton"));
  const WidgetTree tree = sample.probe().WaitFor([](const WidgetTree& t) {
    const Widget* menu = t.OfClass("::VelTorVcMenu");
    return menu != nullptr && menu->visible() && menu->global.height() > 100;
  });
  ASSERT_FALSE(tree.empty()) << "no menu";
  const QRect menu = tree.OfClass("::VelTorVcMenu")->global;
  const QRect bar = tree.OfClass("::VelTitleBarWidget")->global;
  // Under the bar, its right end 4 px past the bar's.
  EXPECT_EQ(menu.top(), bar.bottom() + 1);
  EXPECT_EQ(menu.right(), bar.right() + 4);
  EXPECT_EQ(tree.Named("menuTitle")->text(), "多页样例");
  const QImage screen = sample.Screenshot(QStringLiteral("window-more-menu"));
  const QRect middle = sample.probe().Tree().Named("middleSection")->global;
  EXPECT_GT(ColourShare(screen, middle.adjusted(2, 2, -2, -2), QColor(0xF2, 0xF3, 0xF7), 6), 0.5);
  EXPECT_TRUE(sample.world().guard().QuitAll());
}

// A dialog a page opens: how it is opened, what shows, what a person clicks and what the page
// hears back.
struct DialogCase {
  const char* name;
  QString open;  // a script run in the one-page sample's page
  std::function<bool(const WidgetTree&)> shown;
  std::function<const Widget*(const WidgetTree&)> click;  // nothing: the dialog goes by itself
  std::string ok;                                           // how the answer's errMsg begins
  json answer;                                              // other members the answer holds
  std::function<void(const QImage&, const WidgetTree&)> looks = nullptr;  // checks of the picture
};

void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

std::string DialogName(const ::testing::TestParamInfo<DialogCase>& info) { return info.param.name; }

const Widget* WithText(const WidgetTree& tree, const std::string& text) {
  return tree.Find([&](const Widget& w) { return w.visible() && w.text() == text; });
}

// Opens the dialog from the page, clicks it as the case says and reads the page's answer.
void OpenClickAndHear(const DialogCase& c) {
  SampleWindow sample;
  ASSERT_TRUE(sample.Start(VELTOR_SAMPLE_ID_ONE_PAGE));
  ASSERT_FALSE(sample.WaitForPage(kOnePage).empty()) << sample.world().Logs();
  ASSERT_TRUE(sample.WaitForElement(QStringLiteral("[data-step=modal]")));
  const QString page = QStringLiteral("[data-step=modal]");
  sample.EvaluateWhere(page, QStringLiteral("window.__answer = null; (%1).then(r => { window.__answer = r; }); true")
                                 .arg(c.open));
  WidgetTree tree = sample.probe().WaitFor(c.shown);
  ASSERT_FALSE(tree.empty()) << "the dialog did not show";
  const QImage screen = sample.Screenshot(QStringLiteral("window-dialog-") + QString::fromLatin1(c.name));
  if (c.looks) c.looks(screen, sample.probe().Tree());
  tree = sample.probe().Tree();
  if (c.click) {
    const Widget* target = c.click(tree);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(sample.probe().Click(*target));
  }
  ASSERT_TRUE(sample.WaitWhere(page, QStringLiteral("window.__answer !== null"), 30000)) << "no answer";
  const json answer = sample.EvaluateWhere(page, QStringLiteral("window.__answer"));
  ASSERT_TRUE(answer.is_object()) << answer;
  EXPECT_EQ(answer.value("errMsg", "").rfind(c.ok, 0), 0U) << answer;
  for (const auto& [key, value] : c.answer.items()) EXPECT_EQ(answer[key], value) << answer;
  EXPECT_FALSE(sample.probe().WaitFor([&](const WidgetTree& t) { return !c.shown(t); }, 10000).empty())
      << "the dialog stayed";
  EXPECT_TRUE(sample.world().guard().QuitAll());
}

// The page under the dialog is dimmed; the dialog is not: white above its buttons but for
// the title and the content, each in its own dark colour.
void ModalLooks(const QImage& screen, const WidgetTree& tree) {
  const Widget* frame = tree.Named("centerFrame");
  const Widget* page = tree.Named("subWidget");
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(page, nullptr);
  EXPECT_GT(ColourShare(screen, QRect(page->global.left() + 4, page->global.bottom() - 40, 30, 30), QColor(103, 103, 103),
                        6),
            0.95)
      << "the page is not dimmed";
  const QRect body = frame->global.adjusted(10, 10, -10, -67);
  EXPECT_GT(ColourShare(screen, body, QColor(255, 255, 255), 6), 0.9) << "the dialog is not white";
  for (const Widget* label : tree.Under(*frame, [](const Widget& w) { return w.visible() && !w.text().empty(); })) {
    if (label->class_name().find("QLabel") == std::string::npos) continue;
    EXPECT_GT(DarkPixels(screen, label->global, 0x50), 10) << label->text() << " is dimmed";
  }
}

class PageDialog : public ::testing::TestWithParam<DialogCase> {};

TEST_P(PageDialog, AppearsAndAnswersWhenClicked) { OpenClickAndHear(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Dialogs, PageDialog,
    ::testing::Values(
        DialogCase{"Modal",
                   QStringLiteral("VelChatJSBridge.call('showModal', {title: '样例对话框', content: '请选择一个按钮'})"),
                   [](const WidgetTree& t) { return Shown(t, "modalFrame") && WithText(t, "样例对话框") != nullptr; },
                   [](const WidgetTree& t) { return t.Named("ModalDialogRightButton"); },
                   "showModal:ok", {{"confirm", true}, {"cancel", false}}, ModalLooks},
        DialogCase{"Toast", QStringLiteral("VelChatJSBridge.call('showToast', {title: '样例提示', icon: 'none'})"),
                   [](const WidgetTree& t) { return Shown(t, "toastFrame") && WithText(t, "样例提示") != nullptr; },
                   nullptr, "showToast:ok", json::object()},
        DialogCase{"ActionSheet", QStringLiteral("VelChatJSBridge.call('showActionSheet', {itemList: ['甲', '乙', '丙']})"),
                   [](const WidgetTree& t) { return Shown(t, "actionSheetFrame") && WithText(t, "乙") != nullptr; },
                   [](const WidgetTree& t) { return WithText(t, "乙"); }, "showActionSheet:ok", {{"tapIndex", 1}}},
        DialogCase{"Consent", QStringLiteral("VelChatJSBridge.call('authorize', {scope: 'scope.userLocation'})"),
                   [](const WidgetTree& t) { return Shown(t, "authorizeAcceptButton"); },
                   [](const WidgetTree& t) { return t.Named("authorizeAcceptButton"); }, "authorize:ok",
                   json::object()}),
    DialogName);

// A script API that needs consent, called by a page: the consent sheet shows, and after the
// click the page hears the API's own answer (whatever the location service says): the call is
// replayed in the view it came from.
TEST(PageDialogAfterConsent, AScopedApiAnswersItsOwnPage) {
  OpenClickAndHear(DialogCase{"ScopedConsent", QStringLiteral("VelChatJSBridge.call('getLocation', {type: 'wgs84'})"),
                              [](const WidgetTree& t) { return Shown(t, "authorizeAcceptButton"); },
                              [](const WidgetTree& t) { return t.Named("authorizeAcceptButton"); }, "getLocation:",
                              json::object()});
}

}  // namespace
}  // namespace veltor_test
