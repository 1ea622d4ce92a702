// The tab bar, the more-menu and its about pop-up, the failure page, the loading page and
// the mask layer, without page views.
#include <QDialog>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <set>

#include "app/error_code_table.h"
#include "app/path_util.h"
#include "chrome_test_env.h"
#include "log_capture.h"
#include "widgets/custom_menu_source.h"
#include "widgets/elided_label.h"
#include "widgets/loading_dots_label.h"
#include "widgets/loading_page.h"
#include "widgets/rounded_logo.h"
#include "widgets/tab_bar_item_widget.h"
#include "widgets/tab_bar_widget.h"
#include "widgets/vel_mask_layer.h"
#include "widgets/vel_tor_vc_about.h"
#include "widgets/vel_tor_vc_menu.h"
#include "widgets/vel_tor_vc_menu_button.h"
#include "widgets/veltor_faile_widget.h"

namespace {

using com::quandrel::veltor::util::ErrorCode;
using com::quandrel::veltor::util::ErrorCodeTable;
using namespace com::quandrel::veltor::widgets;
using Json = nlohmann::json;
using veltor_test::ChromeScope;
using veltor_test::Service;

// ---- tab bar

constexpr char kFourTabs[] = R"({"tabBar": {"color": "#111111", "selectedColor": "#222222",
  "backgroundColor": "#fafafa", "list": [
  {"pagePath": "pages/a", "text": "A"}, {"pagePath": "pages/b", "text": "B"},
  {"pagePath": "pages/c", "text": "C"}, {"pagePath": "pages/d", "text": "D"}]}})";

// Builds a shown 400 x 600 window holding a tab bar set up from kFourTabs. The fixture keeps only
// a plain pointer to the bar; the window owns it as its Qt parent.
struct TabBarFixture {
  explicit TabBarFixture(bool vertical) {
    // Parsed before the bar exists, because Init fills the bar with the tabs and colours of the
    // parsed config. EXPECT is used since gtest's ASSERT macros cannot return from a constructor.
    EXPECT_EQ(Service().ParseAppConfig(kFourTabs), 0);
    window.resize(400, 600);
    bar = new TabBarWidget(&window);
    bar->Init(vertical);
    bar->resize(vertical ? 66 : 400, vertical ? 600 : 60);
    window.show();
    bar->show();
  }
  TabBarItemWidget* Item(int i) const { return bar->Items().at(i); }

  // Declared first, so it is set up before the window and torn down after the window has deleted
  // the bar.
  ChromeScope scope;
  QWidget window;
  TabBarWidget* bar;
};

// The inner block ends the first fixture, and with it its ChromeScope, before the vertical one is
// built, so two scopes never overlap.
TEST(TabBar, FourItemsHorizontalAndVertical) {
  {
    TabBarFixture f(false);
    ASSERT_EQ(f.bar->Items().size(), 4u);
    EXPECT_EQ(f.bar->height(), 60);
    EXPECT_EQ(f.bar->findChild<QGridLayout*>()->spacing(), 5);
    EXPECT_EQ(f.bar->styleSheet(), "QWidget#tabbar {background-color: #fafafa;}");
    f.bar->SelectTab("pages/c");
    EXPECT_TRUE(f.Item(2)->Selected());
    // The bar's width is shared equally: 400 / 4 = 100 for each item.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f.Item(i)->size(), QSize(100, 48));
    EXPECT_EQ(f.Item(2)->TextLabel()->styleSheet(), "QLabel{color:#222222;font-size: 16px;}");
    EXPECT_EQ(f.Item(0)->TextLabel()->styleSheet(), "QLabel{color:#111111;font-size: 16px;}");
    // A path that no tab has leaves the earlier selection standing instead of clearing it.
    f.bar->SelectTab("pages/none");
    EXPECT_TRUE(f.Item(2)->Selected());
  }
  TabBarFixture f(true);
  EXPECT_EQ(f.bar->width(), 66);
  // Height is not shared out the way width is: 600 / 4 would be 150, but the item stays at 100.
  EXPECT_EQ(f.Item(3)->height(), 100);
}

TEST(TabBar, OutOfRangeIndexesAreRefused) {
  TabBarFixture f(false);
  // With four tabs the valid indexes are 0 to 3, so -1 and 4 are the nearest values on either side
  // and 100 lies far out.
  for (const Json& index : {Json(-1), Json(4), Json(100)}) {
    const Json args{{"index", index}, {"text", "9"}};
    EXPECT_FALSE(f.bar->SetTabBarBadge(args)) << args.dump();
    EXPECT_FALSE(f.bar->RemoveTabBarBadge(args)) << args.dump();
    EXPECT_FALSE(f.bar->ShowTabBarRedDot(args)) << args.dump();
    EXPECT_FALSE(f.bar->HideTabBarRedDot(args)) << args.dump();
    EXPECT_FALSE(f.bar->SetTabBarItem(args)) << args.dump();
  }
  // Returning false is not enough: the refused calls must also have left every badge hidden.
  for (const auto* item : f.bar->Items()) EXPECT_FALSE(item->Badge()->isVisible());
  // "setTabBarItem" takes only a whole non-negative number; another index changes nothing.
  EXPECT_FALSE(f.bar->SetTabBarItem(Json{{"index", "1"}, {"text", "x"}}));
  EXPECT_FALSE(f.bar->SetTabBarItem(Json{{"index", 1.5}, {"text", "x"}}));
  // A missing index, unlike a malformed one, is accepted and means the first tab.
  EXPECT_TRUE(f.bar->SetTabBarItem(Json{{"text", "first"}}));
  EXPECT_EQ(f.Item(0)->Text(), "first");
  EXPECT_TRUE(f.bar->SetTabBarItem(Json{{"index", 3}, {"text", "last"}, {"iconPath", "img/x.png"}}));
  EXPECT_EQ(f.Item(3)->Text(), "last");
  // The relative icon path is stored resolved against a folder, hence the leading slash in the
  // expected ending.
  EXPECT_TRUE(f.Item(3)->IconPath().endsWith("/img/x.png"));
}

// An item shows a badge or a red dot, not both: setting either hides the other. The steps run on
// one item in sequence, so each relies on the state left by the one before.
TEST(TabBar, BadgesAndRedDots) {
  TabBarFixture f(false);
  EXPECT_TRUE(f.bar->ShowTabBarRedDot(Json{{"index", 1}}));
  EXPECT_TRUE(f.Item(1)->RedDot()->isVisible());
  EXPECT_TRUE(f.bar->SetTabBarBadge(Json{{"index", 1}, {"text", "12345"}}));
  // Five characters are too many for the badge and become three dots, while the two characters of
  // "12" below are shown as given.
  EXPECT_EQ(f.Item(1)->Badge()->text(), "...");
  EXPECT_TRUE(f.Item(1)->Badge()->isVisible());
  EXPECT_FALSE(f.Item(1)->RedDot()->isVisible());
  EXPECT_TRUE(f.bar->SetTabBarBadge(Json{{"index", 1}, {"text", "12"}}));
  EXPECT_EQ(f.Item(1)->Badge()->text(), "12");
  const QRect icon = f.Item(1)->IconLabel()->geometry();
  // QRect::right() is left + width - 1, so the 1 is added back to get the true edge. For an icon
  // at x 30 and 40 wide, right() is 69 and the badge starts at 69 + 1 - 14 = 56, overlapping the
  // icon's top right corner.
  EXPECT_EQ(f.Item(1)->Badge()->pos(), QPoint(icon.right() + 1 - 14, icon.y()));
  EXPECT_TRUE(f.bar->SetTabBarBadge(Json{{"index", 1}, {"text", ""}}));  // nothing changes
  EXPECT_TRUE(f.Item(1)->Badge()->isVisible());
  EXPECT_TRUE(f.bar->ShowTabBarRedDot(Json{{"index", 1}}));
  EXPECT_FALSE(f.Item(1)->Badge()->isVisible());
  // The red dot has just hidden the badge, so it is shown again to give the removal something to
  // hide.
  EXPECT_TRUE(f.bar->SetTabBarBadge(Json{{"index", 1}, {"text", "3"}}));
  EXPECT_TRUE(f.bar->RemoveTabBarBadge(Json{{"index", 1}}));
  EXPECT_FALSE(f.Item(1)->Badge()->isVisible());
  // Removing the badge does not bring back the red dot that the badge replaced.
  EXPECT_FALSE(f.Item(1)->RedDot()->isVisible());
}

TEST(TabBar, StyleKeepsWhatIsNotGivenOrNoColour) {
  TabBarFixture f(false);
  f.bar->SelectTab("pages/a");
  // Only one key is given: the selected item takes the new colour, while the other items and the
  // background keep the values from the config.
  f.bar->SetTabBarStyle(Json{{"selectedColor", "#00ff00"}});
  EXPECT_EQ(f.Item(0)->TextLabel()->styleSheet(), "QLabel{color:#00ff00;font-size: 16px;}");
  EXPECT_EQ(f.Item(1)->TextLabel()->styleSheet(), "QLabel{color:#111111;font-size: 16px;}");
  EXPECT_EQ(f.bar->styleSheet(), "QWidget#tabbar {background-color: #fafafa;}");
  // Colours are pasted into style sheet text, where a brace or semicolon would end the rule and
  // begin another. Such values are dropped and the previous colours stay.
  f.bar->SetTabBarStyle(Json{{"color", "red;} * {background: url(/etc/hosts)"}, {"backgroundColor", "}x{"}});
  EXPECT_EQ(f.Item(1)->TextLabel()->styleSheet(), "QLabel{color:#111111;font-size: 16px;}");
  EXPECT_EQ(f.bar->styleSheet(), "QWidget#tabbar {background-color: #fafafa;}");
  f.bar->SetTabBarStyle(Json{{"backgroundColor", "#000000"}});
  // A background set at run time is written as a bare declaration, without the QWidget#tabbar
  // selector of the sheet that Init writes.
  EXPECT_EQ(f.bar->styleSheet(), "background-color:#000000");
}

TEST(TabBar, PressReportsTheTabEvenWhenSelected) {
  TabBarFixture f(false);
  QSignalSpy spy(f.bar, &TabBarWidget::SubWidgetNotify);
  // The second press hits a tab that is already selected and must be reported just like the first.
  for (int round = 0; round < 2; ++round) QTest::mousePress(f.Item(2), Qt::LeftButton);
  ASSERT_EQ(spy.size(), 2);
  for (const auto& args : spy) {
    // The signal carries the notification code 14, then the pagePath of the pressed tab.
    EXPECT_EQ(args.at(0).toInt(), 14);
    EXPECT_EQ(args.at(1).toString(), "pages/c");
  }
  EXPECT_TRUE(f.Item(2)->Selected());
  EXPECT_FALSE(f.Item(0)->Selected());
  com::quandrel::veltor::domain::PageModel page;
  page.path = "pages/b";
  // The call does two things: it hides the bar and moves the selection from "pages/c" to the tab
  // of the given page.
  f.bar->SetTabBarVisible(page, false);
  EXPECT_FALSE(f.bar->isVisible());
  EXPECT_TRUE(f.Item(1)->Selected());
}

// With "custom" set, the configured background colour is ignored and the style sheet stays empty.
TEST(TabBar, NoBackgroundStyleWhenTheBarIsNotTheApplets) {
  ChromeScope scope;
  ASSERT_EQ(Service().ParseAppConfig(R"({"tabBar": {"custom": true, "backgroundColor": "#fafafa",
    "list": [{"pagePath": "a"}]}})"), 0);
  TabBarWidget bar(nullptr);
  bar.Init(false);
  EXPECT_EQ(bar.styleSheet(), "");
}

// ---- more-menu

class FakeMenuSource : public CustomMenuSource {
 public:
  Json MenuList() const override { return list; }
  // An entry without an id is looked up as the empty string, so it counts as visible unless that
  // string is in hidden. An id that is not a string makes value() throw.
  bool IsMenuVisible(const Json& entry) const override { return !hidden.count(entry.value("id", "")); }
  Json list = Json::array();
  std::set<std::string> hidden;
};

// Installs a fake menu source and a window with an 800 x 44 strip that owns the menu. Members are
// destroyed in reverse order, so the window deletes the menu while source and scope still exist.
struct MenuFixture {
  explicit MenuFixture(Json settings = Json::object()) : scope(std::move(settings)) {
    CustomMenuSource::Install(&source);
    window.resize(800, 600);
    owner = new QWidget(&window);
    owner->setGeometry(0, 0, 800, 44);
    window.show();
  }
  // The destructor body runs before the members are destroyed, so the source is uninstalled while
  // it is still alive.
  ~MenuFixture() { CustomMenuSource::Install(nullptr); }
  // Creates the menu on the first call and returns the same one afterwards. A test can therefore
  // change the applet or the source before the menu is constructed.
  VelTorVcMenu* Menu() {
    if (menu == nullptr) menu = new VelTorVcMenu(owner);
    return menu;
  }
  // {row, column} of every middle item, in grid order.
  std::vector<std::pair<int, int>> Cells() {
    std::vector<std::pair<int, int>> cells;
    QGridLayout* grid = Menu()->MiddleSection()->findChild<QGridLayout*>();
    for (int i = 0; i < grid->count(); ++i) {
      int row, column, rows, columns;
      // getItemPosition insists on four out-parameters; the two spans are read only to be ignored.
      grid->getItemPosition(i, &row, &column, &rows, &columns);
      cells.emplace_back(row, column);
    }
    return cells;
  }
  std::vector<VelTorVcMenuButton*> MiddleItems() {
    std::vector<VelTorVcMenuButton*> items;
    QGridLayout* grid = Menu()->MiddleSection()->findChild<QGridLayout*>();
    // A grid widget of another type would appear as a null entry, because qobject_cast returns
    // null on a mismatch.
    for (int i = 0; i < grid->count(); ++i) items.push_back(qobject_cast<VelTorVcMenuButton*>(grid->itemAt(i)->widget()));
    return items;
  }

  ChromeScope scope;
  FakeMenuSource source;
  QWidget window;
  QWidget* owner;
  VelTorVcMenu* menu = nullptr;
};

TEST(MoreMenu, BeforeRefreshOnlyClearCacheThenTheRegisteredItems) {
  MenuFixture f;
  // A new menu holds a single item, clear cache, until RefreshRegisterMenu replaces the grid's
  // content.
  ASSERT_EQ(f.MiddleItems().size(), 1u);
  EXPECT_EQ(f.MiddleItems()[0]->Caption()->text(), QString::fromUtf8("清除缓存"));
  QSignalSpy spy(f.Menu(), &VelTorVcMenu::SubWidgetNotify);
  f.MiddleItems()[0]->Button()->click();
  ASSERT_EQ(spy.size(), 1);
  EXPECT_EQ(spy.at(0).at(0).toInt(), 17);
  // Capturing starts right before the refresh so that its log line is caught.
  LogCapture log;
  f.Menu()->RefreshRegisterMenu();
  EXPECT_TRUE(log.Contains("default|RefreshRegisterMenu called"));
  // The source list is empty here, so the refresh removes the initial item and adds none.
  EXPECT_TRUE(f.MiddleItems().empty());
}

TEST(MoreMenu, SevenItemsFillFivePlusTwo) {
  MenuFixture f;
  for (int i = 0; i < 7; ++i) {
    f.source.list.push_back(Json{{"id", "h" + std::to_string(i)}, {"type", 2}, {"name", "Item"}});
  }
  f.Menu()->RefreshRegisterMenu();
  const std::vector<std::pair<int, int>> cells = f.Cells();
  // Five items make a row: item i lands at row i / 5, column i % 5. Item 4 is at {0, 4}, item 5 at
  // {1, 0} and item 6 at {1, 1}.
  const std::vector<std::pair<int, int>> expected = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 0}, {1, 1}};
  EXPECT_EQ(cells, expected);
}

// An entry is shown if the host lists its id, the source calls it visible and the applet does not
// mark it as built in. Of the five applet entries, "builtin", "hidden" and "nohost" each fail one
// of these conditions, leaving "shared" and "second".
TEST(MoreMenu, AppletAndHostEntriesAndWhatTheyReport) {
  MenuFixture f;
  QTemporaryDir icons;
  const QString host_icon = icons.filePath("host.png");
  // The pixels are never filled in; the test needs only a PNG that loads, not a particular
  // picture.
  QImage(8, 8, QImage::Format_ARGB32).save(host_icon);
  auto& applet = Service().applet_;
  applet.menuItems = {
      Json{{"id", "builtin"}, {"isBuiltin", true}, {"name", "Built in"}},
      Json{{"id", "shared"}, {"name", "Shared"}, {"image", "https://cdn.example/icons/share.png"}},
      Json{{"id", "second"}, {"name", "Second"}, {"image", "https://cdn.example/icons/second.png"}},
      Json{{"id", "hidden"}, {"name", "Hidden"}},
      Json{{"id", "nohost"}, {"name", "No host"}},
  };
  f.source.hidden = {"hidden"};
  f.source.list = Json::array({Json{{"id", "builtin"}, {"type", 1}}, Json{{"id", "shared"}, {"type", 1}},
                               Json{{"id", "second"}, {"type", 2}, {"name", "Second by host"}, {"icon", host_icon.toStdString()}},
                               Json{{"id", "hidden"}, {"type", 1}}});
  // The downloaded icon of "shared" in the applet's menu-icon folder.
  QDir().mkpath(com::quandrel::veltor::util::PathUtil::DataRoot() + "/icons");
  // The file carries the last part of the image URL of "shared". No such file is written for
  // "second", so its icon has to come from the host's entry.
  QImage(8, 8, QImage::Format_ARGB32).save(com::quandrel::veltor::util::PathUtil::DataRoot() + "/icons/share.png");
  f.Menu()->RefreshRegisterMenu();
  const auto items = f.MiddleItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->Caption()->text(), "Shared");
  EXPECT_FALSE(items[0]->Button()->icon().isNull());
  // For type 2 the host's name and icon win over the applet's "Second"; type 1 takes both from the
  // applet's entry.
  EXPECT_EQ(items[1]->Caption()->text(), "Second by host");
  EXPECT_FALSE(items[1]->Button()->icon().isNull());
  QSignalSpy spy(f.Menu(), &VelTorVcMenu::SubWidgetNotify);
  items[0]->Button()->click();
  items[1]->Button()->click();
  ASSERT_EQ(spy.size(), 2);
  EXPECT_EQ(spy.at(0).at(0).toInt(), 13);
  // A click reports code 13 with the id and the type, and the numeric type 1 arrives as the string
  // "1".
  EXPECT_EQ(spy.at(0).at(1).toList(), QVariantList({"shared", "1"}));
  EXPECT_EQ(spy.at(1).at(1).toList(), QVariantList({"second", "2"}));
}

TEST(MoreMenu, WithoutAMenuSourceNoRegisteredItem) {
  MenuFixture f;
  // Takes away the source that the fixture has just installed. The applet does have an entry, so
  // the empty grid comes from the lack of a source.
  CustomMenuSource::Install(nullptr);
  Service().applet_.menuItems = {Json{{"id", "a"}, {"name", "A"}}};
  f.Menu()->RefreshRegisterMenu();
  EXPECT_TRUE(f.MiddleItems().empty());
}

TEST(MoreMenu, BottomRowFollowsDebugAndFeedbackSettings) {
  struct Case {
    Json settings;
    QStringList captions;
  };
  const QString refresh = QString::fromUtf8("重新进入");
  const QString debug = QString::fromUtf8("打开调试模式");
  const QString feedback = QString::fromUtf8("反馈与投诉");
  const Case cases[] = {{Json::object(), {refresh, feedback}},
                        {Json{{"remote_debug", "1"}}, {refresh, debug, feedback}},
                        {Json{{"more_menu.feedback.visiable", "hidden"}}, {refresh}}};
  for (const Case& c : cases) {
    // Cleared for each case so that a value inherited from the environment cannot affect which
    // captions appear.
    qunsetenv("VELTOR_DEBUG");
    // Built anew for each case, because the settings are handed to the scope on construction. It
    // is gone again before the next case starts.
    MenuFixture f(c.settings);
    QStringList captions;
    QWidget* bottom = f.Menu()->findChild<QWidget*>("bottomSection");
    // findChildren returns siblings in the order of the parent's child list, so the comparison
    // checks the order of the buttons as well as their captions.
    for (auto* item : bottom->findChildren<VelTorVcMenuButton*>()) captions << item->Caption()->text();
    EXPECT_EQ(captions, c.captions) << c.settings.dump();
  }
}

TEST(MoreMenu, LongCaptionsEndInAnEllipsis) {
  ChromeScope scope;
  VelTorVcMenuButton item(nullptr);
  item.SetText("Short");
  EXPECT_EQ(item.Caption()->text(), "Short");
  const QString long_text = QString("word ").repeated(40);
  item.SetText(long_text);
  const QString shown = item.Caption()->text();
  EXPECT_TRUE(shown.endsWith("..."));
  const QFontMetrics metrics = item.Caption()->fontMetrics();
  // The height of four lines: one full line plus three line spacings. With a height of 15 and a
  // spacing of 16 that is 15 + 3 * 16 = 63.
  const int limit = metrics.height() + 3 * metrics.lineSpacing();
  // Wraps the shown text at 48 px in a rectangle too tall to matter, so the result is the height
  // the text really needs.
  EXPECT_LE(metrics.boundingRect(QRect(0, 0, 48, 100000), Qt::TextWordWrap | Qt::AlignHCenter, shown).height(), limit);
  EXPECT_EQ(item.Caption()->height(), limit);
}

TEST(MoreMenu, AboutPopUpOverTheMask) {
  MenuFixture f;
  f.Menu()->show();
  QWidget* top = f.Menu()->findChild<QWidget*>("topSection");
  // Releasing the mouse on the top section closes the menu and opens the about pop-up with its
  // mask.
  QTest::mouseRelease(top, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(f.Menu()->isVisible());
  VelTorVcAbout* about = f.Menu()->About();
  EXPECT_TRUE(about->isVisible());
  EXPECT_TRUE(f.Menu()->Mask()->isVisible());
  EXPECT_EQ(about->parentWidget(), &f.window);
  // Centred with integer division in the 800 x 600 window: 399 - 146 = 253 and 299 - 150 = 149.
  // The 799 and 599 match QRect::center(), which works from the last pixel rather than the size.
  EXPECT_EQ(about->pos(), QPoint(799 / 2 - 292 / 2, 599 / 2 - 300 / 2));
  EXPECT_EQ(f.Menu()->Mask()->geometry(), QRect(0, 0, 800, 600));
  // The point lies well outside the pop-up, so the mask receives the click.
  QTest::mouseClick(f.Menu()->Mask(), Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_TRUE(about->isVisible());  // a click on the mask keeps the pop-up
  QTest::mouseClick(about->findChild<QPushButton*>("close"), Qt::LeftButton);
  EXPECT_FALSE(about->isVisible());
  EXPECT_FALSE(f.Menu()->Mask()->isVisible());
}

// The mask darkens the window behind the about pop-up to a fifth black; the pop-up itself
// stays white with its name in its own colour.
TEST(MoreMenu, TheAboutPopUpIsNotDimmedByItsMask) {
  MenuFixture f;
  QPalette white = f.window.palette();
  // A plain white window gives a known result under the mask: a fifth black leaves 255 * 0.8 = 204
  // in each channel.
  white.setColor(QPalette::Window, Qt::white);
  f.window.setPalette(white);
  f.window.setAutoFillBackground(true);
  Service().applet_.name = "Sample applet";
  f.Menu()->ShowAbout();
  VelTorVcAbout* about = f.Menu()->About();
  QWidget* section = about->findChild<QWidget*>("section");
  QImage shot;
  // Painting happens some time after show, so the window is grabbed repeatedly for up to five
  // seconds. The sampled square ends at x 50, clear of the centred pop-up.
  ASSERT_TRUE(veltor_test::WaitFor([&] {
    shot = veltor_test::PaintedWindow(&f.window);
    return veltor_test::ColourShare(shot, QRect(10, 100, 40, 40), qRgb(204, 204, 204)) > 0.99;
  }, 5000)) << "the window is not dimmed";
  // A part that repaints on its own (the name, the close button under the pointer).
  about->findChild<QLabel*>("menuTitle")->repaint();
  about->findChild<QPushButton*>("close")->repaint();
  shot = veltor_test::PaintedWindow(&f.window);
  // The inset keeps the section's border area out of the measurement.
  const QRect inside = veltor_test::InWindow(section).adjusted(14, 14, -14, -14);
  // Only a share is required because text and controls inside the section are not white.
  EXPECT_GT(veltor_test::ColourShare(shot, inside, qRgb(255, 255, 255)), 0.8);
  // Dark pixels prove that the name is actually drawn; an all-white pop-up would pass the previous
  // check.
  EXPECT_LT(veltor_test::Darkest(shot, veltor_test::InWindow(about->findChild<QLabel*>("menuTitle"))), 0x40);
}

TEST(MoreMenu, NoticesDialogFallsBackWhenTheFileIsMissing) {
  MenuFixture f;
  VelTorVcAbout* about = f.Menu()->About();
  // A precondition: were the file present, the dialog would have no reason to fall back and the
  // test would show nothing.
  ASSERT_FALSE(QFile::exists(com::quandrel::veltor::util::PathUtil::ResourcesDir("thirdpartylegalnotices.txt")));
  QDialog* dialog = about->CreateNoticesDialog();
  EXPECT_EQ(dialog->findChild<QTextEdit*>()->toPlainText(), QString::fromUtf8("无法加载第三方模块版权信息文件"));
  EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("第三方模块版权信息"));
  dialog->close();
  // The bundle carries the notices beside the program.
  QFile notices(VELTOR_BUNDLE_NOTICES);
  ASSERT_TRUE(notices.open(QIODevice::ReadOnly));
  EXPECT_TRUE(notices.readAll().contains("Qt WebEngine"));
}

// ---- failure page

QJsonObject FailureRows() {
  // Reads the translations from the compiled-in resources. If opening fails, the test is marked as
  // failed and an empty object is returned, since ASSERT cannot be used in a function that returns
  // a value.
  QFile table(":/language/i18n/zh_CN.json");
  EXPECT_TRUE(table.open(QIODevice::ReadOnly));
  return QJsonDocument::fromJson(table.readAll()).object().value("com::quandrel::veltor::widgets::VeltorFaileWidget").toObject();
}

// Strips the zero-width spaces that BreakAnywhere puts between characters, so that texts can be
// compared as a reader sees them.
QString Visible(const QString& text) { return QString(text).remove(QChar(0x200B)); }

TEST(FailurePage, EveryErrorRowShowsItsTextsAndCode) {
  ChromeScope scope;
  const QJsonObject rows = FailureRows();
  std::vector<ErrorCode> records = ErrorCodeTable::Rows();
  // Added by hand to the rows of the table. Its own title would show only if the translations had
  // none for this name.
  records.push_back(ErrorCode{"VZ_SERVICE_EXCEPTION", "unused title", "The server is busy", "50001"});
  int translated = 0;
  for (const ErrorCode& record : records) {
    VeltorFaileWidget page(nullptr, record);
    const QJsonObject row = rows.value(record.name).toObject();
    // Title and content fall back separately, so a row with only a title is combined with the
    // record's own message. The code is appended in either case, as in "The server is
    // busy(50001)".
    const QString title = row.contains("title") ? row.value("title").toString() : record.title;
    const QString content =
        (row.contains("content") ? row.value("content").toString() : record.message) + "(" + record.code + ")";
    translated += row.contains("title");
    auto labels = page.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->text(), title) << record.name.toStdString();
    EXPECT_EQ(Visible(labels[1]->text()), content) << record.name.toStdString();
    EXPECT_EQ(page.BuildContent(), content);
    // n characters have n - 1 gaps, so "ab" becomes 3 long. This holds while the texts contain no
    // surrogate pairs, which count as two but get no break inside.
    EXPECT_EQ(labels[1]->text().size(), content.size() * 2 - 1);  // one space between every two
  }
  // Without this, an empty translation table would go unnoticed, because every expected text would
  // quietly fall back to the record.
  EXPECT_GT(translated, 40);
  EXPECT_FALSE(rows.contains("VT_OFFLINE_FILE_ERROR"));
}

TEST(FailurePage, CloseButtonUnlessEmbedded) {
  ChromeScope scope;
  const ErrorCode record{"VZ_APP_ID_NOT_FOUND", "t", "m", "20000"};
  VeltorFaileWidget own(nullptr, record);
  own.show();
  auto* close = own.findChild<QPushButton*>("failCloseButton");
  EXPECT_TRUE(close->isVisible());
  EXPECT_EQ(close->text(), QString::fromUtf8("关闭"));
  EXPECT_EQ(close->size(), QSize(160, 48));
  QSignalSpy spy(&own, &VeltorFaileWidget::CloseButtonClicked);
  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_EQ(spy.size(), 1);
  // The record's "m" does not appear: the translated content for this name replaces it, followed
  // by the code.
  EXPECT_EQ(Visible(own.findChildren<QLabel*>()[1]->text()), QString::fromUtf8("小程序不存在，请检查 AppID(20000)"));
  // A window handle in the config marks the page as embedded. It is set only after the first page
  // has been checked with its button.
  veltor_test::Config().hwnd_ = "4711";
  VeltorFaileWidget embedded(nullptr, record);
  embedded.show();
  EXPECT_FALSE(embedded.findChild<QPushButton*>("failCloseButton")->isVisible());
}

TEST(FailurePage, BreaksBetweenCharactersNeverInsideOne) {
  // The literal is split before the b because a hex escape takes every hex digit that follows, and
  // b is one. The emoji is two UTF-16 units, which a break per unit would tear apart.
  const QString emoji = QString::fromUtf8("a\xF0\x9F\x98\x80" "b");  // a, U+1F600, b
  const QString broken = VeltorFaileWidget::BreakAnywhere(emoji);
  EXPECT_EQ(broken, QString::fromUtf8("a\xE2\x80\x8B\xF0\x9F\x98\x80\xE2\x80\x8B" "b"));
  EXPECT_EQ(VeltorFaileWidget::BreakAnywhere(""), "");
  EXPECT_EQ(VeltorFaileWidget::BreakAnywhere("x"), "x");
}

// ---- the title of a full-window page

// A web page's title in a page's bar: a title longer than the bar never widens the window
// (a page's first title is its long address); it shows elided and whole again when short.
TEST(ElidedTitle, ALongTitleNeverWidensItsWindow) {
  ChromeScope scope;
  QWidget window;
  auto* row = new QHBoxLayout(&window);
  auto* back = new QPushButton(&window);
  back->setFixedSize(44, 44);
  auto* title = new ElidedLabel(&window);
  row->addWidget(back);
  // With an alignment set, the label is not stretched over its cell but placed there by its size
  // hint, so an overlong hint could push the window wider.
  row->addWidget(title, 1, Qt::AlignCenter);
  row->addStretch();
  window.resize(414, 44);
  window.show();
  // About 300 characters, far more than 414 px can show.
  const QString address = "velapp://local/" + QString("folder/").repeated(40) + "index.html";
  title->SetFullText(address);
  // Delivers the posted layout requests at once; no event loop runs here, so the widths below
  // would otherwise be stale.
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(window.width(), 414);
  EXPECT_LE(window.minimumSizeHint().width(), 414);
  // What the 44 px back button leaves of the window is the upper limit for the title.
  EXPECT_LE(title->width(), 414 - 44);
  EXPECT_EQ(title->FullText(), address);
  // This label elides with the single character U+2026, not with the three dots of the menu
  // captions.
  EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << title->text().toStdString();
  EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->width());
  title->SetFullText("Feedback");
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(title->text(), "Feedback");
}

// ---- loading page and mask layer

TEST(LoadingPage, LogoTitleAndDots) {
  ChromeScope scope;
  LoadingPage page(nullptr);
  EXPECT_FALSE(page.isVisible());
  QLabel* logo = page.findChild<QLabel*>("logo");
  ASSERT_NE(logo, nullptr);
  page.SetLogo("");
  EXPECT_TRUE(logo->pixmap(Qt::ReturnByValue).isNull());
  // A logo file that does not exist is replaced by the default avatar, drawn with the same size
  // and corner arguments as the expected image.
  page.SetLogo(scope.Folder() + "/missing/logo.png");
  const QImage expected =
      RoundedLogo::Outlined(QImage(":/images/res/default_avatar.png"), 80, 12).toImage();
  // QImage comparison takes the format into account, and the trip through a pixmap may change it,
  // so both sides are brought to one format.
  EXPECT_EQ(logo->pixmap(Qt::ReturnByValue).toImage().convertToFormat(expected.format()), expected);
  auto* title = page.findChild<QLabel*>("title");
  page.SetTitle("");
  // The page itself is still hidden, so isVisible() would be false in any case; isVisibleTo asks
  // whether the title would show along with the page.
  EXPECT_FALSE(title->isVisibleTo(&page));
  page.SetTitle("Shop");
  EXPECT_TRUE(title->isVisibleTo(&page));
  EXPECT_EQ(title->text(), "Shop");

  // The label has no meta-object of its own: found by its name.
  auto* dots = static_cast<LoadingDotsLabel*>(page.findChild<QLabel*>("loadingDots"));
  ASSERT_NE(dots, nullptr);
  EXPECT_EQ(dots->Timer()->interval(), 330);
  EXPECT_EQ(dots->Timer()->timerType(), Qt::PreciseTimer);
  EXPECT_TRUE(dots->Timer()->isActive());
  // The starting step is read rather than assumed. The timer is active but cannot fire while no
  // events are processed, so only the direct calls advance it: from 2 the steps go 0, 1, 2.
  const int start = dots->CurrentStep();
  for (int i = 1; i <= 3; ++i) {
    dots->Step();
    EXPECT_EQ(dots->CurrentStep(), (start + i) % 3);
  }
  page.resize(400, 600);
  page.ShowWithoutInfo();
  EXPECT_TRUE(page.isVisible());
  // Without logo and title the dots move up to y 200, the height at which the logo otherwise
  // starts.
  EXPECT_EQ(dots->mapTo(&page, QPoint(0, 0)).y(), 200);
  page.HidePage();
  EXPECT_FALSE(page.isVisible());
}

// The rows of the picture with a pixel darker than mid grey (text), top to bottom.
std::vector<int> InkRows(const QImage& image) {
  std::vector<int> rows;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // qGray ignores alpha, so a transparent black pixel would count as ink too.
      if (qGray(image.pixel(x, y)) < 128) {
        rows.push_back(y);
        // One dark pixel is enough, so a row is listed once and front() and back() are the top and
        // bottom of the text.
        break;
      }
    }
  }
  return rows;
}

// The applet's name under the logo is shown whole, 14 px below the logo, not cut off at the
// label's lower edge.
TEST(LoadingPage, TheNameIsShownWhole) {
  ChromeScope scope;
  LoadingPage page(nullptr);
  page.resize(414, 692);
  // The g reaches below the baseline, which makes a cut at the lower edge detectable.
  page.SetTitle(QString::fromUtf8("单页样例 Ag"));
  page.show();
  auto* title = page.findChild<QLabel*>("title");
  const std::vector<int> ink = InkRows(title->grab().toImage());
  ASSERT_FALSE(ink.empty());
  EXPECT_GE(ink.front(), 14) << "the name starts in its top margin";
  // At least the label's last row must be free of ink: in a label 40 px high, the lowest allowed
  // ink row is 38.
  EXPECT_LT(ink.back(), title->height() - 1) << "the name is cut off at the bottom";
  // The label begins right under the 80 px logo that starts at 200; the 14 px gap is a margin
  // inside the label.
  EXPECT_EQ(title->mapTo(&page, QPoint(0, 0)).y(), 200 + 80);
}

TEST(MaskLayer, HidesAndReportsEveryTime) {
  QWidget window;
  window.resize(640, 480);
  VelMaskLayer layer(&window);
  EXPECT_EQ(layer.size(), QSize(640, 480));
  EXPECT_FALSE(layer.isVisibleTo(&window));
  QSignalSpy spy(&layer, &VelMaskLayer::Hided);
  // The layer is already hidden, yet the signal is still sent, so a receiver must cope with
  // repeated reports.
  layer.HideLayer();
  EXPECT_EQ(spy.size(), 1);
  window.show();
  layer.show();
  // A press on a bare layer hides it, whereas a click on the more-menu's mask leaves the about
  // pop-up open.
  QTest::mousePress(&layer, Qt::LeftButton);
  EXPECT_EQ(spy.size(), 2);
  EXPECT_FALSE(layer.isVisible());
}

}  // namespace

// Stands in for gtest's stock main; what RunChromeTests returns becomes the exit status.
int main(int argc, char** argv) { return veltor_test::RunChromeTests(argc, argv); }
