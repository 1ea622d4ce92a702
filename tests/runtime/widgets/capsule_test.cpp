// The capsule over subsets of its four buttons and over its settings: sizes, separators,
// the style sheet of every button, images, tooltips and the notifications of its clicks.
#include <QPushButton>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTest>

#include "chrome_test_env.h"
#include "widgets/vel_capsule.h"
#include "widgets/vel_capsule_btn.h"
#include "widgets/vel_capsule_spacer.h"

namespace {

using com::quandrel::veltor::widgets::VelCapsule;
using com::quandrel::veltor::widgets::VelCapsuleBtn;
using com::quandrel::veltor::widgets::VelCapsuleSpacer;
using Json = nlohmann::json;
using veltor_test::ChromeScope;

// These tests build a capsule under a settings scope, switch its buttons on by name, and read the
// result back from the child widgets: their sizes, visibility, style sheets and images. The scope
// always comes before the capsule, so the settings are in place when the capsule is constructed.
// The order of the names here is also the index order of the visibility and edge tables, so a
// reordering must touch both.
const char* const kNames[] = {"more", "minimize", "maximize", "close"};

// The buttons are found by object name, "more" giving "moreButton". The match is case-sensitive
// and includes hidden buttons; a name that fits none gives null, which the callers do not check
// for.
VelCapsuleBtn* Button(VelCapsule& capsule, const char* name) {
  return capsule.findChild<VelCapsuleBtn*>(QString::fromLatin1(name) + "Button");
}

// The style sheet a button gets for its borders and radii, with the default colours unless
// others are given.
QString ExpectedStyle(int top_bottom, int left, int right, int left_radius, int right_radius,
                      const QString& hover = "rgba(242, 242, 242, 0.5)",
                      const QString& pressed = "rgba(216, 216, 216, 0.5)") {
  // The capsule's text is compared as a whole, so the runs of spaces matter as much as the values.
  // Qt replaces the lowest placeholder number first, wherever it stands, so %3 may come before %2
  // in the text while the arguments still go in as left, then right. The height of 32 and width of
  // 44 are fixed text and do not follow the size the button really has.
  return QString(
             "QPushButton {height:32;width:44;    border-top: %1px solid rgba(217, 217, 217, 1);    border-right: "
             "%3px solid rgba(217, 217, 217, 1);    border-bottom: %1px solid rgba(217, 217, 217, 1);    border-left: "
             "%2px solid rgba(217, 217, 217, 1);    border-top-left-radius: %4px;    border-top-right-radius: %5px;    "
             "border-bottom-right-radius: %5px;    border-bottom-left-radius: %4px;    background-color: rgba(255, 255, "
             "255, 0.5);}QPushButton:hover {    background-color: %6;}QPushButton:pressed {    background-color: %7;}")
      .arg(top_bottom)
      .arg(left)
      .arg(right)
      .arg(left_radius)
      .arg(right_radius)
      .arg(hover, pressed);
}

struct SubsetCase {
  const char* name;
  bool visible[4];  // more, minimize, maximize, close
  // With the default settings this is 32 for each visible button and 1 for each gap between them:
  // four buttons give 4 x 32 + 3 = 131, two give 65, and none gives 0.
  int width;
  // Entry i is the separator that follows button i, so the last button has none.
  bool separators[3];
  // Expected style sheets, empty for hidden buttons: {top/bottom, left, right, left radius, right radius}.
  int edges[4][5];
};

class CapsuleSubsets : public ::testing::TestWithParam<SubsetCase> {};

TEST_P(CapsuleSubsets, SizesSeparatorsAndEdgesFollowTheVisibleButtons) {
  const SubsetCase& c = GetParam();
  ChromeScope scope;
  VelCapsule capsule(nullptr);
  // All four are set, the hidden ones too, so the case does not lean on which buttons a new
  // capsule shows.
  for (int i = 0; i < 4; ++i) capsule.SetButtonVisible(kNames[i], c.visible[i]);
  // Qt reports a child as visible only when its parent is shown, so the checks below need this
  // call even for buttons that were switched on.
  capsule.show();

  EXPECT_EQ(capsule.size(), QSize(c.width, 32));
  const auto separators = capsule.findChildren<VelCapsuleSpacer*>();
  // Stops the test before the loop indexes a list that may be too short.
  ASSERT_EQ(separators.size(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(separators[i]->isVisible(), c.separators[i]) << "separator " << i;
  for (int i = 0; i < 4; ++i) {
    VelCapsuleBtn* button = Button(capsule, kNames[i]);
    EXPECT_EQ(button->isVisible(), c.visible[i]) << kNames[i];
    // Hidden buttons have only zeros in the table, which are not an expected style.
    if (!c.visible[i]) continue;
    EXPECT_EQ(button->size(), QSize(32, 32)) << kNames[i];
    const int* e = c.edges[i];
    EXPECT_EQ(button->styleSheet(), ExpectedStyle(e[0], e[1], e[2], e[3], e[4])) << kNames[i];
  }
}

// In the tables the first visible button carries the left border and the left radius, the last one
// the right border and radius, and those between neither. A lone button is both first and last and
// gets all of them. The radius of 16 is half the height of 32, which makes the ends round.
INSTANTIATE_TEST_SUITE_P(
    Subsets, CapsuleSubsets,
    ::testing::Values(
        SubsetCase{"All", {true, true, true, true}, 131, {true, true, true},
                   {{1, 1, 0, 16, 0}, {1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {1, 0, 1, 0, 16}}},
        SubsetCase{"None", {false, false, false, false}, 0, {false, false, false}, {}},
        SubsetCase{"OnlyClose", {false, false, false, true}, 32, {false, false, false}, {{}, {}, {}, {1, 1, 1, 16, 16}}},
        SubsetCase{"MoreAndClose", {true, false, false, true}, 65, {true, false, false},
                   {{1, 1, 0, 16, 0}, {}, {}, {1, 0, 1, 0, 16}}},
        // The separator after minimize shows although nothing visible follows it: the rule
        // looks only at its own button and at the count.
        SubsetCase{"MoreAndMinimize", {true, true, false, false}, 65, {true, true, false},
                   {{1, 1, 0, 16, 0}, {1, 0, 1, 0, 16}, {}, {}}},
        SubsetCase{"MinimizeMaximize", {false, true, true, false}, 65, {false, true, true},
                   {{}, {1, 1, 0, 16, 0}, {1, 0, 1, 0, 16}, {}}}),
    [](const ::testing::TestParamInfo<SubsetCase>& info) { return std::string(info.param.name); });

// The setting is always divided by four, not by the number of visible buttons: 100 / 4 = 25 each,
// and two buttons with one gap make 2 x 25 + 1 = 51.
TEST(Capsule, WidthSettingGivesAQuarterPerButton) {
  ChromeScope scope(Json{{"capsule.width", "100"}});
  VelCapsule capsule(nullptr);
  capsule.SetButtonVisible("more", true);
  capsule.SetButtonVisible("close", true);
  EXPECT_EQ(capsule.size(), QSize(51, 32));
  EXPECT_EQ(Button(capsule, "close")->size(), QSize(25, 32));
}

// The setting of 40 becomes both the width and the height of this one button, even past the
// capsule's height of 32. The capsule still counts it as 32 wide and stays at 4 x 32 + 3 = 131.
TEST(Capsule, MoreWidthMakesASquareButtonWithoutChangingTheCapsule) {
  ChromeScope scope(Json{{"capsule.more.width", "40"}});
  VelCapsule capsule(nullptr);
  for (const char* name : kNames) capsule.SetButtonVisible(name, true);
  EXPECT_EQ(Button(capsule, "more")->size(), QSize(40, 40));
  EXPECT_EQ(capsule.size(), QSize(131, 32));
}

TEST(Capsule, HeightRadiusAndBorderSettings) {
  ChromeScope scope(Json{{"capsule.height", "28"}, {"capsule.radius", "6"}, {"capsule.border.width", "2"}});
  VelCapsule capsule(nullptr);
  capsule.SetButtonVisible("close", true);
  EXPECT_EQ(capsule.size(), QSize(32, 28));
  // The height setting of 28 changes the widget's size but not the height written in the style
  // sheet, so the text still begins with 32. The border width does reach it.
  EXPECT_TRUE(Button(capsule, "close")->styleSheet().startsWith(
      "QPushButton {height:32;width:44;    border-top: 2px solid rgba(217, 217, 217, 1);    border-right: 2px"));
  EXPECT_TRUE(Button(capsule, "close")->styleSheet().contains("border-top-left-radius: 6px;"));
}

TEST(Capsule, HoverAndPressedColours) {
  // A colour given for one state is copied into the style sheet as written, "blue" included, and
  // leaves the other state at its default. A background colour instead yields both shades, with
  // the fraction cut off: 102 x 0.95 = 96.9 becomes 96, and 102 x 0.85 = 86.7 becomes 86.
  struct Case {
    Json settings;
    QString hover;
    QString pressed;
  };
  // #336699 is hsl(210, 127, 102): lightness 96 (x 0.95) and 86 (x 0.85) give these shades.
  const Case cases[] = {
      {Json{{"capsule.hover.color", "#ff0000"}}, "#ff0000", "rgba(216, 216, 216, 0.5)"},
      {Json{{"capsule.pressed.color", "blue"}}, "rgba(242, 242, 242, 0.5)", "blue"},
      {Json{{"capsule.background.light_color", "#336699"}}, "rgba(48, 96, 144, 0.5)", "rgba(43, 86, 129, 0.5)"},
  };
  for (const Case& c : cases) {
    ChromeScope scope(c.settings);
    VelCapsule capsule(nullptr);
    capsule.SetButtonVisible("more", true);
    const QString style = Button(capsule, "more")->styleSheet();
    EXPECT_TRUE(style.contains("QPushButton:hover {    background-color: " + c.hover + ";}")) << style.toStdString();
    EXPECT_TRUE(style.contains("QPushButton:pressed {    background-color: " + c.pressed + ";}"))
        << style.toStdString();
  }
}

TEST(Capsule, NamesAreCaseSensitiveButStillRestyle) {
  ChromeScope scope;
  VelCapsule capsule(nullptr);
  capsule.SetButtonVisible("close", true);
  // Emptied on purpose, so that any text found later proves the next call has styled the button
  // again.
  Button(capsule, "close")->setStyleSheet("");
  // The capital letter matches no button, so nothing is hidden, yet the call still goes through
  // the styling of the buttons.
  capsule.SetButtonVisible("Close", false);
  capsule.show();
  EXPECT_TRUE(Button(capsule, "close")->isVisible());
  EXPECT_FALSE(Button(capsule, "close")->styleSheet().isEmpty());
}

TEST(Capsule, ImagesTooltipsAndMaximizedState) {
  ChromeScope scope(Json{{"capsule.close.light_image", ":/images/res/red_dot.png"}});
  QWidget window;
  // Owned by the window, which deletes it at the end of the test; it also gives the capsule a
  // window whose state can change.
  VelCapsule* capsule = new VelCapsule(&window);
  EXPECT_EQ(Button(*capsule, "more")->ImagePath(), ":/images/res/miniapps_menu_light.svg");
  EXPECT_EQ(Button(*capsule, "minimize")->ImagePath(), ":/images/res/miniapps_minimize_light.svg");
  EXPECT_EQ(Button(*capsule, "close")->ImagePath(), ":/images/res/red_dot.png");
  // The override is a bitmap, so this button is checked through its pixmap, where the built-in
  // pictures are checked through an SVG renderer.
  EXPECT_EQ(Button(*capsule, "close")->Pixmap().size(), QSize(20, 20));
  EXPECT_TRUE(Button(*capsule, "more")->SvgView()->renderer()->isValid());
  EXPECT_EQ(Button(*capsule, "more")->toolTip(), QString::fromUtf8("更多"));
  EXPECT_EQ(Button(*capsule, "maximize")->ImagePath(), ":/images/res/miniapps_maximize_light.svg");
  EXPECT_EQ(Button(*capsule, "maximize")->toolTip(), QString::fromUtf8("最大化"));

  window.showMaximized();
  // The test asks for the new icon itself after maximizing the window, and does not rely on the
  // change of state to bring it about.
  capsule->UpdateMaximizeIcon();
  EXPECT_EQ(Button(*capsule, "maximize")->ImagePath(), ":/images/res/miniapps_normalize_light.svg");
  EXPECT_EQ(Button(*capsule, "maximize")->toolTip(), "normalize");
}

TEST(Capsule, ClicksReportTheirTypeWithNullData) {
  ChromeScope scope;
  VelCapsule capsule(nullptr);
  for (const char* name : kNames) capsule.SetButtonVisible(name, true);
  capsule.show();
  QSignalSpy spy(&capsule, &VelCapsule::SubWidgetNotify);
  const std::pair<const char*, int> clicks[] = {{"more", 7}, {"minimize", 5}, {"maximize", 4}, {"close", 2}};
  for (const auto& [name, type] : clicks) {
    QTest::mouseClick(Button(capsule, name), Qt::LeftButton);
    // Each click must give exactly one notification. The check stops the test before the first
    // entry is read, and the clear at the end of the loop starts the next count from zero.
    ASSERT_EQ(spy.size(), 1) << name;
    EXPECT_EQ(spy.at(0).at(0).toInt(), type) << name;
    EXPECT_TRUE(spy.at(0).at(1).isNull()) << name;
    spy.clear();
  }
}

TEST(Capsule, MoreButtonDisabledAndBackground) {
  ChromeScope scope;
  VelCapsule capsule(nullptr);
  capsule.DisableMoreButton(true);
  EXPECT_FALSE(Button(capsule, "more")->isEnabled());
  capsule.DisableMoreButton(false);
  EXPECT_TRUE(Button(capsule, "more")->isEnabled());
  // Only the two outer buttons take the colour into their palette; minimize, between them, must
  // keep its own.
  capsule.SetBackgroundColor("#123456");
  EXPECT_EQ(Button(capsule, "close")->palette().color(QPalette::Window), QColor("#123456"));
  EXPECT_EQ(Button(capsule, "more")->palette().color(QPalette::Window), QColor("#123456"));
  EXPECT_NE(Button(capsule, "minimize")->palette().color(QPalette::Window), QColor("#123456"));
}

}  // namespace

int main(int argc, char** argv) { return veltor_test::RunChromeTests(argc, argv); }
