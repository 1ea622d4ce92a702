// The title bar and the navigation bar without page views: settings, navigation styles,
// capsule buttons in a window of its own or embedded, title geometry, colours, clicks, the
// more-menu's placement and the spinner.
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "chrome_test_env.h"
#include "log_capture.h"
#include "widgets/q_progress_indicator.h"
#include "widgets/vel_capsule.h"
#include "widgets/vel_capsule_btn.h"
#include "widgets/vel_navigation_bar_widget.h"
#include "widgets/vel_page_widget.h"
#include "widgets/vel_title_bar_widget.h"
#include "widgets/vel_titlebar_btn.h"
#include "widgets/vel_tor_vc_menu.h"

namespace {

using com::quandrel::veltor::webview::VelTorWebView;
using namespace com::quandrel::veltor::widgets;
using Json = nlohmann::json;
using veltor_test::ChromeScope;
using veltor_test::Service;

// A window 800 px wide with the bar across its top.
struct BarWindow {
  // The bar is built before the window is shown, so it appears together with its parent. A child
  // added to a window already on screen stays hidden until it is shown itself.
  BarWindow() {
    window.resize(800, 600);
    bar = new VelTitleBarWidget(&window);
    // Keeps the height the bar has given itself and sets just the width; the expected positions in
    // the tests are counted from these 800 px.
    bar->setGeometry(0, 0, 800, bar->height());
    window.show();
  }
  // Owns the bar as its child and deletes it, so the raw pointer below needs no clean-up.
  QWidget window;
  VelTitleBarWidget* bar;
};

bool CapsuleButtonShown(VelTitleBarWidget* bar, const char* name) {
  // isVisibleTo() asks whether the button would show if the capsule did, so the answer does not
  // depend on the capsule or the window being on screen. A button's object name is its short name
  // plus "Button", as in "closeButton".
  return bar->Capsule()->findChild<VelCapsuleBtn*>(QString::fromLatin1(name) + "Button")->isVisibleTo(bar->Capsule());
}

TEST(TitleBar, HeightCapsulePlaceAndTitleFontFromTheSettings) {
  struct Case {
    Json settings;
    int height;
    int margin;
    int font;
  };
  // The first three rows expect the defaults 44, 6 and 16: a missing, zero or negative setting
  // falls back to them. The last row shows positive values being taken. Numbers are given as text.
  const Case cases[] = {{Json::object(), 44, 6, 16},
                        {Json{{"title_bar.height", "0"}, {"capsule.right_margin", "-2"}}, 44, 6, 16},
                        {Json{{"title_bar.height", "-3"}, {"title_bar.font.height", "0"}}, 44, 6, 16},
                        {Json{{"title_bar.height", "50"}, {"capsule.right_margin", "10"}, {"title_bar.font.height", "20"}},
                         50, 10, 20}};
  for (const Case& c : cases) {
    // Has to precede the window, so that the settings are in place when the bar is built and
    // styled.
    ChromeScope scope(c.settings);
    BarWindow w;
    w.bar->UpdateCapsuleButtons();
    w.bar->SetPageStyle(nullptr, VelTorWebView::kNaviNone);
    EXPECT_EQ(w.bar->height(), c.height) << c.settings.dump();
    const QRect capsule = w.bar->Capsule()->geometry();
    // QRect::right() is the last pixel inside, one less than x plus width. With a margin of 6 it
    // is 793, and 800 - 793 - 1 gives 6 again.
    EXPECT_EQ(800 - capsule.right() - 1, c.margin) << c.settings.dump();
    EXPECT_EQ(capsule.y(), (c.height - capsule.height()) / 2) << c.settings.dump();
    EXPECT_EQ(w.bar->TitleLabel()->font().pixelSize(), c.font) << c.settings.dump();
    EXPECT_EQ(w.bar->TitleLabel()->height(), c.height) << c.settings.dump();
    EXPECT_EQ(w.bar->TitleLabel()->alignment(), Qt::AlignCenter) << c.settings.dump();
  }
}

TEST(TitleBar, AlignmentAndFontFamilies) {
  // The names are matched by case: "Left" is not known and falls back to centred. Left and right
  // still centre the text vertically.
  const std::pair<const char*, Qt::Alignment> aligns[] = {
      {"left", Qt::AlignLeft | Qt::AlignVCenter}, {"right", Qt::AlignRight | Qt::AlignVCenter}, {"Left", Qt::AlignCenter}};
  for (const auto& [align, expected] : aligns) {
    ChromeScope scope(Json{{"title_bar.font.align", align}, {"title_bar.font.families", "Alpha,,Beta"}});
    BarWindow w;
    w.bar->SetPageStyle(nullptr, VelTorWebView::kNaviNone);
    w.bar->SetPageStyle(nullptr, VelTorWebView::kNaviNone);  // restyled, not piled up
    EXPECT_EQ(w.bar->TitleLabel()->alignment(), expected) << align;
    // The configured families come first, in their order and with the empty entry between the two
    // commas kept; others may follow, so just the first three are compared.
    const QStringList families = w.bar->TitleLabel()->font().families();
    ASSERT_GE(families.size(), 3);
    EXPECT_EQ(families.mid(0, 3), QStringList({"Alpha", "", "Beta"}));
    // A second styling that put the list in front of the existing one again would count two here.
    EXPECT_EQ(families.count("Alpha"), 1);
  }
}

TEST(TitleBar, NavigationStyleDecidesBarAndCapsule) {
  struct Case {
    const char* style;
    bool bar;
    bool capsule;
  };
  // "custom" takes away the bar but keeps the capsule, and "hide" takes away both. "Default" with
  // a capital is no known style and is expected to act like "custom".
  const Case cases[] = {{"default", true, true}, {"customV2", true, true}, {"custom", false, true},
                        {"hide", false, false}, {"Default", false, true}};
  for (const Case& c : cases) {
    ChromeScope scope;
    ASSERT_EQ(Service().ParseAppConfig(QString(R"({"window": {"navigationStyle": "%1"}})").arg(c.style)), 0);
    BarWindow w;
    w.bar->ApplyNavigationStyle();
    EXPECT_EQ(w.bar->isVisible(), c.bar) << c.style;
    // Asked relative to the bar, because under "custom" the bar is hidden and a plain isVisible()
    // would be false for a capsule inside it.
    EXPECT_EQ(w.bar->Capsule()->isVisibleTo(w.bar), c.capsule) << c.style;
  }
}

TEST(TitleBar, LeftButtonsImagesAndColours) {
  ChromeScope scope;
  BarWindow w;
  struct Case {
    VelTorWebView::NaviType navi;
    bool hide_home;
    bool back;
    bool home;
  };
  // One bar goes through all the rows, so their order matters: the last row hides the home button
  // and nothing brings it back, which would spoil the second row if it came later.
  const Case cases[] = {{VelTorWebView::kNaviBack, false, true, false},
                        {VelTorWebView::kNaviHome, false, false, true},
                        {VelTorWebView::kNaviNone, false, false, false},
                        {VelTorWebView::kNaviHome, true, false, false}};
  for (const Case& c : cases) {
    if (c.hide_home) w.bar->HideHomeButton();
    w.bar->SetPageStyle(nullptr, c.navi);
    EXPECT_EQ(w.bar->BackButton()->isVisible(), c.back) << int(c.navi);
    EXPECT_EQ(w.bar->HomeButton()->isVisible(), c.home) << int(c.navi);
  }
  EXPECT_EQ(w.bar->BackButton()->ImagePath(), ":/images/res/miniapps_back_default_light.png");
  EXPECT_EQ(w.bar->HomeButton()->ImagePath(), ":/images/res/miniapps_home_default_light.png");
  EXPECT_FALSE(w.bar->BackButton()->Pixmap().isNull());
  // Compared character by character, spaces included, so any reformatting of the style text shows
  // up here. The radius of 16 is half of the 32 px side, which makes the button round.
  EXPECT_EQ(w.bar->BackButton()->styleSheet(),
            "QPushButton {height:32;width:32;border-radius: 16px;  background-color: rgba(255, 255, 255, 0.5);}"
            "QPushButton:hover {  background-color: rgba(242, 242, 242, 0.5);}QPushButton:pressed {  "
            "background-color: rgba(216, 216, 216, 0.5);}");
}

// An empty `hwnd` stands for a window of its own, any other text for a bar embedded in a host's
// window. The four flags at the end are the expected visibility of each button.
struct ButtonCase {
  // Becomes part of the test's name, so it has to be unique in the suite and made of letters,
  // digits and underscores.
  const char* name;
  const char* hwnd;
  const char* app_json;  // empty: not parsed
  Json settings;
  bool close, more, minimize, maximize;
};

class CapsuleButtons : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(CapsuleButtons, FollowTheWindowTheAppletAndTheSettings) {
  const ButtonCase& c = GetParam();
  ChromeScope scope(c.settings);
  // Set before the window is built, like the applet's configuration below, so that the bar meets
  // both from the start.
  veltor_test::Config().hwnd_ = c.hwnd;
  if (*c.app_json != '\0') {
    ASSERT_EQ(Service().ParseAppConfig(c.app_json), 0);
  }
  BarWindow w;
  w.bar->UpdateCapsuleButtons();
  EXPECT_EQ(CapsuleButtonShown(w.bar, "close"), c.close);
  EXPECT_EQ(CapsuleButtonShown(w.bar, "more"), c.more);
  EXPECT_EQ(CapsuleButtonShown(w.bar, "minimize"), c.minimize);
  EXPECT_EQ(CapsuleButtonShown(w.bar, "maximize"), c.maximize);
  const QRect capsule = w.bar->Capsule()->geometry();
  // The right edge stays at 793 however many buttons are shown: a capsule with fewer buttons gives
  // up room on its left.
  EXPECT_EQ(capsule.right(), 800 - 6 - 1);
}

// The rows come in pairs that differ in one condition. The "hidden" close setting counts when
// embedded, while a window of its own keeps its close button whatever the setting or the applet
// says. Embedding drops minimise and maximise. "resizable": false beats a maximise setting of
// "normal". The text "x" hides the minimise button just as "hidden" hides the more button.
INSTANTIATE_TEST_SUITE_P(
    Cases, CapsuleButtons,
    ::testing::Values(
        ButtonCase{"OwnWindow", "", "", Json::object(), true, true, true, true},
        ButtonCase{"OwnWindowCloseSettingHidden", "", "", Json{{"title_bar_close_button", "hidden"}}, true, true,
                   true, true},
        ButtonCase{"OwnWindowAppletHidesClose", "", R"({"window": {"navigationBarHideCloseButton": true}})",
                   Json::object(), true, true, true, false},
        ButtonCase{"EmbeddedCloseHidden", "4711", "", Json{{"title_bar_close_button", "hidden"}}, false, true, false,
                   false},
        ButtonCase{"EmbeddedDefaults", "4711", "", Json::object(), true, true, false, false},
        ButtonCase{"NotResizable", "", R"({"resizable": false})",
                   Json{{"title_bar_maximize_button", "normal"}}, true, true, true, false},
        ButtonCase{"Resizable", "", R"({"resizable": true})", Json::object(), true, true, true, true},
        ButtonCase{"MoreAndMinimizeHidden", "", "",
                   Json{{"title_bar_more_button", "hidden"}, {"title_bar_minimize_button", "x"}}, true, false, false,
                   true},
        // Only settings given as text count.
        ButtonCase{"MoreGivenAsNumber", "", "", Json{{"title_bar_more_button", 0}}, true, true, true, true}),
    [](const ::testing::TestParamInfo<ButtonCase>& info) { return std::string(info.param.name); });

TEST(TitleBar, HideCapsuleButtonsLeavesNone) {
  ChromeScope scope;
  BarWindow w;
  w.bar->UpdateCapsuleButtons();
  // Called after UpdateCapsuleButtons(), which had shown all four buttons, so the checks below see
  // a real change.
  w.bar->HideCapsuleButtons();
  for (const char* name : {"close", "more", "minimize", "maximize"}) EXPECT_FALSE(CapsuleButtonShown(w.bar, name));
  // An empty capsule takes no width at all, not even padding.
  EXPECT_EQ(w.bar->Capsule()->width(), 0);
}

TEST(TitleBar, TitleIsElidedAndCentredUpToTheCapsule) {
  for (const char* hwnd : {"", "4711"}) {
    ChromeScope scope;
    veltor_test::Config().hwnd_ = hwnd;
    BarWindow w;
    w.bar->UpdateCapsuleButtons();
    w.bar->SetPageStyle(nullptr, VelTorWebView::kNaviNone);
    // Eight times 33 characters, far more than 800 px can hold at the 16 px font.
    const QString title = QString("A title far too long for the bar ").repeated(8);
    w.bar->SetTitle(title);
    // A bar in a window of its own is reckoned 2 px wider than it is.
    const int span = 800 + (*hwnd == '\0' ? 2 : 0);
    // The title stays centred in the bar and reaches to the capsule, so the room taken on the
    // right is left free on the left too. With a capsule 100 px wide, a window of its own gives 2
    // * (401 - 6 - 100) = 590 and an embedded one 588; the label then starts at 105 or 106.
    const int width = 2 * (span / 2 - 6 - w.bar->Capsule()->width());
    QLabel* label = w.bar->TitleLabel();
    EXPECT_EQ(label->width(), width) << hwnd;
    EXPECT_EQ(label->x(), (800 - width) / 2) << hwnd;
    EXPECT_EQ(label->text(), label->fontMetrics().elidedText(title, Qt::ElideRight, width)) << hwnd;
    // Makes sure that the title was really cut: for one that fits, the line above would hold
    // without any shortening. 0x2026 is the ellipsis.
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << hwnd;
    // The full title is kept apart from the shortened text in the label.
    EXPECT_EQ(w.bar->TitleText(), title);
  }
}

TEST(TitleBar, NavigationBarColours) {
  ChromeScope scope;
  BarWindow w;
  // The result has two entries, text colour first and background second, with an empty string for
  // what is missing or refused. The text colour is lowered to "#ffffff" and the name "red" is
  // refused, whereas the background passes "blue" through. A number counts as missing, and so does
  // everything when the parameters are no object.
  const std::pair<Json, QStringList> parsed[] = {
      {Json{{"frontColor", "#FFFFFF"}, {"backgroundColor", "#123456"}}, {"#ffffff", "#123456"}},
      {Json{{"frontColor", "red"}}, {"", ""}},
      {Json{{"frontColor", 1}, {"backgroundColor", "blue"}}, {"", "blue"}},
      {Json::array(), {"", ""}}};
  for (const auto& [params, colours] : parsed) {
    EXPECT_EQ(VelTitleBarWidget::ParseNavigationBarColor(params), colours) << params.dump();
  }
  w.bar->SetNavigationBarColor({"#000000", "#336699"});
  EXPECT_EQ(w.bar->palette().color(QPalette::Window), QColor("#336699"));
  EXPECT_EQ(w.bar->TitleLabel()->palette().color(QPalette::WindowText), QColor("#000000"));
  // Empty entries mean "leave as it is", which fits what the parser returns for missing colours.
  w.bar->SetNavigationBarColor({"", ""});
  EXPECT_EQ(w.bar->palette().color(QPalette::Window), QColor("#336699"));

  ASSERT_EQ(Service().ParseAppConfig(
                R"({"window": {"navigationBarTextStyle": "white", "navigationBarBackgroundColor": "#010203"}})"),
            0);
  // Without a view the colours come from the applet's window settings, and the text style "white"
  // is handed on as a word, not as a hex colour.
  EXPECT_EQ(VelTitleBarWidget::GetPageNavigationBarColor(nullptr), QStringList({"white", "#010203"}));
}

TEST(TitleBar, PageTitleWithoutAView) {
  ChromeScope scope;
  Service().applet_.name = "Shop";
  EXPECT_EQ(VelTitleBarWidget::GetPageTitle("explicit", nullptr), "explicit");  // not parsed yet
  ASSERT_EQ(Service().ParseAppConfig(R"({"window": {}})"), 0);
  // With no explicit title and none in the configuration, the applet's name is the last resort;
  // the next step shows a configured title going before it.
  EXPECT_EQ(VelTitleBarWidget::GetPageTitle("", nullptr), "Shop");
  ASSERT_EQ(Service().ParseAppConfig(R"({"window": {"navigationBarTitleText": "Home"}})"), 0);
  EXPECT_EQ(VelTitleBarWidget::GetPageTitle("", nullptr), "Home");
  ASSERT_EQ(Service().ParseAppConfig(R"({"window": {"navigationStyle": "customV2"}})"), 0);
  // Under "customV2" even an explicit title gives way to an empty one.
  EXPECT_EQ(VelTitleBarWidget::GetPageTitle("explicit", nullptr), "");
}

TEST(TitleBar, ClicksAndRelays) {
  ChromeScope scope;
  BarWindow w;
  w.bar->UpdateCapsuleButtons();
  w.bar->SetPageStyle(nullptr, VelTorWebView::kNaviBack);
  // Has to listen before the first click, since a spy records just the signals sent after it was
  // made.
  QSignalSpy spy(w.bar, &VelTitleBarWidget::SubWidgetNotify);
  LogCapture log;
  QTest::mouseClick(w.bar->BackButton(), Qt::LeftButton);
  EXPECT_TRUE(log.Contains("default|[focus] back button clicked"));
  // The back style does not show the home button, so the style changes before the next click.
  w.bar->SetPageStyle(nullptr, VelTorWebView::kNaviHome);
  QTest::mouseClick(w.bar->HomeButton(), Qt::LeftButton);
  QTest::mouseClick(w.bar->Capsule()->findChild<VelCapsuleBtn*>("closeButton"), Qt::LeftButton);
  ASSERT_EQ(spy.size(), 3);
  // One signal for each click, in click order: 0 for back, 1 for home, 2 for close. The second
  // argument stays null for all three.
  const int types[] = {0, 1, 2};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(spy.at(i).at(0).toInt(), types[i]);
    EXPECT_TRUE(spy.at(i).at(1).isNull());
  }
  w.bar->DisableMoreButton(true);
  EXPECT_FALSE(w.bar->Capsule()->findChild<VelCapsuleBtn*>("moreButton")->isEnabled());
}

TEST(TitleBar, MoreMenuPlacement) {
  ChromeScope scope;
  BarWindow w;
  // No menu exists until it is first asked for.
  EXPECT_EQ(w.bar->MoreMenu(), nullptr);
  w.bar->ShowMoreMenu(false);
  VelTorVcMenu* menu = w.bar->MoreMenu();
  ASSERT_NE(menu, nullptr);
  // The menu belongs to the window, not to the bar: it opens below the bar, and a child of the bar
  // would be clipped at the bar's lower edge.
  EXPECT_EQ(menu->parentWidget(), &w.window);
  EXPECT_TRUE(menu->isVisible());
  // right() + 1 is the first pixel past the menu. It opens reaching 4 px beyond the bar's right
  // edge, and the release below moves it back by those 4.
  EXPECT_EQ(menu->geometry().right() + 1, 800 + 4);
  EXPECT_EQ(menu->y(), w.bar->height());
  // A release on the bar moves a shown menu flush with the bar's right edge.
  QTest::mouseRelease(w.bar, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(menu->geometry().right() + 1, 800);
  // Placing the capsule anew also closes the menu.
  w.bar->UpdateCapsulePosition();
  EXPECT_FALSE(menu->isVisible());
  w.bar->ShowMoreMenu(false);
  EXPECT_EQ(w.bar->MoreMenu(), menu);  // created once
  w.bar->HideMoreMenu();
  EXPECT_FALSE(menu->isVisible());
}

// The menu closes like a pop-up when its window is maximised, minimised or restored.
TEST(TitleBar, AWindowStateChangeClosesTheMoreMenu) {
  ChromeScope scope;
  BarWindow w;
  // The window starts in the normal state, so maximising comes first; then both steps are real
  // changes. The other way round, the first one would change nothing.
  for (const Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowNoState}) {
    w.bar->ShowMoreMenu(false);
    // Without this, a menu that failed to open would satisfy the check that it is closed.
    ASSERT_TRUE(w.bar->MoreMenu()->isVisible());
    w.window.setWindowState(state);
    EXPECT_FALSE(w.bar->MoreMenu()->isVisible()) << state;
  }
}

TEST(TitleBar, SpinnerGeometryAndPainting) {
  EXPECT_EQ(QProgressIndicator::Geometry(20).width, static_cast<int>((9 - 3) * 0.35));
  EXPECT_EQ(QProgressIndicator::Geometry(40).width, static_cast<int>((19 - 7) * 0.23));
  EXPECT_EQ(QProgressIndicator::Geometry(20).outer_radius, 9);
  ChromeScope scope;
  BarWindow w;
  QProgressIndicator* spinner = w.bar->Spinner();
  w.bar->SetLoading(true);
  EXPECT_TRUE(spinner->isAnimated());
  EXPECT_TRUE(spinner->isVisible());
  // Looks for one pixel that is neither transparent nor the bar's background colour. grab() can
  // bring the background into the picture, so opacity alone would not prove that the spinner drew
  // something.
  auto painted = [&] {
    const QImage image = spinner->grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(image.pixel(x, y)) != 0 && image.pixel(x, y) != w.bar->palette().color(QPalette::Window).rgb()) {
          return true;
        }
      }
    }
    return false;
  };
  EXPECT_TRUE(painted());
  // The angle moves with time, so the test polls for up to a second rather than reading it once.
  EXPECT_TRUE(veltor_test::WaitFor([&] { return spinner->angle() != 0; }, 1000));
  w.bar->SetLoading(false);
  EXPECT_FALSE(spinner->isAnimated());
  // Shown by hand, so that the empty picture comes from the spinner being stopped and not from its
  // being hidden.
  spinner->show();
  EXPECT_FALSE(painted());
  spinner->setDisplayedWhenStopped(true);
  EXPECT_TRUE(painted());
}

// ---- the navigation bar and the page column (no page views)

TEST(NavigationBar, TitleWidthAndDefaults) {
  // The same 2 px as in the title bar set the cases apart: 375 + 2 - 40 = 337 in a window of its
  // own and 375 - 40 = 335 when embedded. The label then starts at 19 or 20.
  for (const auto& [hwnd, width] : {std::pair<const char*, int>{"", 337}, {"4711", 335}}) {
    ChromeScope scope;
    veltor_test::Config().hwnd_ = hwnd;
    QWidget window;
    VelPageWidget column(&window);
    column.InitNavigationBar();
    VelNavigationBarWidget* bar = column.NavigationBar();
    bar->resize(375, 44);
    bar->SetPageStyle(VelTorWebView::kNaviBack);
    // Styling alone gives the label half the bar, 187 px; setting a title works out the real
    // width.
    EXPECT_EQ(bar->TitleLabel()->width(), 375 / 2);
    bar->SetTitle("Title");
    EXPECT_EQ(bar->TitleLabel()->width(), width) << hwnd;
    EXPECT_EQ(bar->TitleLabel()->x(), (375 - width) / 2) << hwnd;
    EXPECT_EQ(bar->TitleLabel()->font().pixelSize(), 16);
    EXPECT_EQ(bar->BackButton()->ImagePath(), ":/images/res/miniapps_back_default.svg");
    EXPECT_EQ(bar->HomeButton()->ImagePath(), ":/images/res/miniapps_home_default.svg");
    EXPECT_EQ(bar->height(), 44);
  }
}

TEST(NavigationBar, BackReachesTheColumnAsTypeZero) {
  ChromeScope scope;
  QWidget window;
  VelPageWidget* column = new VelPageWidget(&window);
  column->setParent(&window);
  column->InitNavigationBar();
  column->InitNavigationBar();  // relayed once
  // Shown explicitly, so that the bar comes up with the window whatever its state was before.
  column->NavigationBar()->show();
  column->NavigationBar()->SetPageStyle(VelTorWebView::kNaviBack);
  window.show();
  QSignalSpy spy(column, &VelPageWidget::SubWidgetNotify);
  LogCapture log;
  QTest::mouseClick(column->NavigationBar()->BackButton(), Qt::LeftButton);
  // A second InitNavigationBar() that connected the relay again would make one click count twice.
  ASSERT_EQ(spy.size(), 1);
  EXPECT_EQ(spy.at(0).at(0).toInt(), 0);
  EXPECT_TRUE(log.Contains("default|[focus] VelNavigationBarWidget back button clicked"));
}

TEST(PageColumn, LoadingLineGrowsAndHides) {
  ChromeScope scope;
  VelPageWidget column(nullptr);
  column.resize(400, 300);
  column.show();
  column.SetLoadingProgress(0.3);
  EXPECT_TRUE(column.LoadingLine()->isVisible());
  // The line grows towards 0.3 * 400 = 120 px over time, so its geometry is polled; the 30 seconds
  // are an upper limit, not a delay.
  EXPECT_TRUE(veltor_test::WaitFor([&] { return column.LoadingLine()->geometry() == QRect(0, 0, 120, 2); }, 30000));
  // Reaching 1.0 takes effect at once: the line is hidden and back at width 0 with no waiting.
  column.SetLoadingProgress(1.0);
  EXPECT_FALSE(column.LoadingLine()->isVisible());
  EXPECT_EQ(column.LoadingLine()->geometry(), QRect(0, 0, 0, 2));
  EXPECT_EQ(column.LoadingLine()->objectName(), "loadingLine");
}

}  // namespace

// Widgets need a QApplication before the first one is built and no test here makes one, so the
// program starts through this runner and hands its result on as the exit status.
int main(int argc, char** argv) { return veltor_test::RunChromeTests(argc, argv); }
