// The other screens a person reaches in the applet window, each opened by clicks as a person
// opens it, looked at on the display and left again: the about pop-up and the feedback page
// of the more-menu, the consent sheet's explanation page and the privacy guide behind its
// link, and the loading box of a page. One picture of each goes to build/screenshots.
#include <gtest/gtest.h>

#include <QDeadlineTimer>

#include <string>

#include "sample_window.h"
#include "widget_looks.h"
#include "x_display.h"

namespace veltor_test {
namespace {

const QColor kScreenWhite(255, 255, 255);

// The centre of the pixels of the colour inside the rectangle (a link, a coloured word); a
// null point when none is there.
QPoint CentreOf(const QImage& screen, const QRect& rect, const QColor& colour) {
  QRect found;
  const QRect area = rect.intersected(screen.rect());
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor pixel(screen.pixel(x, y));
      if (std::abs(pixel.red() - colour.red()) < 30 && std::abs(pixel.green() - colour.green()) < 30 &&
          std::abs(pixel.blue() - colour.blue()) < 30) {
        found |= QRect(x, y, 1, 1);
      }
    }
  }
  return found.isNull() ? QPoint() : found.center();
}

class Screens : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sample_.Start(VELTOR_SAMPLE_ID_ONE_PAGE));
    ASSERT_FALSE(sample_.WaitForPage(kOnePage).empty()) << sample_.world().Logs();
    ASSERT_TRUE(sample_.WaitForElement(QStringLiteral("[data-step=modal]")));
  }
  void TearDown() override { EXPECT_TRUE(sample_.world().guard().QuitAll()); }

  WidgetTree OpenMenu() {
    EXPECT_FALSE(sample_.probe().WaitFor([](const WidgetTree& t) { return Shown(t, "moreButton"); }).empty());
    EXPECT_TRUE(sample_.ClickNamed("moreButton"));
    return sample_.probe().WaitFor([](const WidgetTree& t) {
      const Widget* menu = t.OfClass("::VelTorVcMenu");
      return menu != nullptr && menu->visible() && menu->global.height() > 100;
    });
  }
  void RunInPage(const QString& script) {
    sample_.EvaluateWhere(QStringLiteral("[data-step=modal]"), script + QStringLiteral("; true"));
  }

  SampleWindow sample_;
};

// The about pop-up over a darkened window: the applet's name, the notices link, a close
// button that takes pop-up and mask away.
TEST_F(Screens, AboutPopUp) {
  ASSERT_FALSE(OpenMenu().empty()) << "no menu";
  ASSERT_TRUE(sample_.ClickNamed("topSection"));
  WidgetTree tree = sample_.probe().WaitFor([](const WidgetTree& t) {
    const Widget* about = t.OfClass("::VelTorVcAbout");
    return about != nullptr && about->visible() && Shown(t, "vcMenuMask");
  });
  ASSERT_FALSE(tree.empty()) << "no about pop-up";
  const QImage screen = sample_.Screenshot(QStringLiteral("window-about"));
  tree = sample_.probe().Tree();
  const Widget* about = tree.OfClass("::VelTorVcAbout");
  const Widget* section = tree.Named("section");
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(tree.Under(*about, [](const Widget& w) { return w.name() == "menuTitle"; }).at(0)->text(), "单页样例");
  EXPECT_GT(ColourShare(screen, section->global.adjusted(14, 14, -14, -14), kScreenWhite, 4), 0.6);
  // The window around it is darkened to four fifths.
  const QRect window = tree.OfClass("::AppWindow")->global;
  EXPECT_GT(ColourShare(screen, QRect(window.left() + 4, window.bottom() - 40, 30, 30), QColor(204, 204, 204), 6), 0.9);
  EXPECT_GT(DarkPixels(screen, tree.Named("close")->global), 5) << "the close button shows no cross";
  EXPECT_GT(ColourShare(screen, tree.Named("noticesLink")->global, QColor(0x57, 0x6B, 0x95), 40) *
                tree.Named("noticesLink")->global.width() * tree.Named("noticesLink")->global.height(),
            20)
      << "the notices link is not in its colour";
  ASSERT_TRUE(sample_.ClickNamed("close"));
  EXPECT_FALSE(sample_.probe()
                   .WaitFor([](const WidgetTree& t) { return !t.OfClass("::VelTorVcAbout")->visible() && !Shown(t, "vcMenuMask"); })
                   .empty());
}

// The feedback page covers the page area under the window's bar: its own bar with a back
// button and the web page's title, the built-in feedback web page below; back leaves it.
TEST_F(Screens, FeedbackPage) {
  const WidgetTree menu = OpenMenu();
  ASSERT_FALSE(menu.empty()) << "no menu";
  const Widget* item = MenuItem(menu, "反馈与投诉");
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(sample_.probe().Click(*item));
  WidgetTree tree = sample_.probe().WaitFor([](const WidgetTree& t) {
    const Widget* title = t.Named("feedbackPageTitle");
    return Shown(t, "FeedbackFrame") && title != nullptr && !title->text().empty();
  });
  ASSERT_FALSE(tree.empty()) << "no feedback page";
  const QImage screen = sample_.Screenshot(QStringLiteral("window-feedback"));
  tree = sample_.probe().Tree();
  // The page's first title (its long address) did not widen the window.
  EXPECT_EQ(tree.OfClass("::AppWindow")->global.size(), QSize(414, 736));
  const QRect page = tree.Named("FeedbackFrame")->global;
  const QRect bar = tree.OfClass("::VelTitleBarWidget")->global;
  EXPECT_EQ(page.top(), bar.bottom() + 1);
  EXPECT_GT(DarkPixels(screen, tree.Named("feedbackBackButton")->global), 10) << "the back button shows no arrow";
  EXPECT_GT(DarkPixels(screen, tree.Named("feedbackPageTitle")->global), 20) << "no title";
  EXPECT_GT(DarkPixels(screen, tree.Named("container")->global), 100) << "the feedback page shows nothing";
  ASSERT_TRUE(sample_.ClickNamed("feedbackBackButton"));
  EXPECT_FALSE(sample_.probe().WaitFor([](const WidgetTree& t) { return t.Named("FeedbackFrame") == nullptr; }).empty());
}

// The consent sheet's explanation page, and the privacy guide that its blue link opens.
TEST_F(Screens, ConsentExplanationAndPrivacyGuide) {
  RunInPage(QStringLiteral("VelChatJSBridge.call('authorize', {scope: 'scope.userLocation'})"));
  ASSERT_FALSE(sample_.probe().WaitFor([](const WidgetTree& t) { return Shown(t, "toAuthorizeInfo"); }).empty());
  ASSERT_TRUE(sample_.ClickNamed("toAuthorizeInfo"));
  WidgetTree tree = sample_.probe().WaitFor([](const WidgetTree& t) { return Shown(t, "agreementDescription"); });
  ASSERT_FALSE(tree.empty()) << "no explanation page";
  QImage screen = sample_.Screenshot(QStringLiteral("window-consent-explanation"));
  tree = sample_.probe().Tree();
  const Widget* text = tree.Named("agreementDescription");
  EXPECT_GT(DarkPixels(screen, tree.Named("agreementTitle")->global), 20);
  EXPECT_GT(DarkPixels(screen, tree.Named("backToAuthorizePage")->global), 5) << "the back button shows no arrow";
  const QPoint link = CentreOf(screen, text->global, QColor(0x42, 0x85, 0xf4));
  ASSERT_FALSE(link.isNull()) << "no blue link";
  ASSERT_TRUE(sample_.probe().Click(*text, link.x() - text->global.left(), link.y() - text->global.top()));
  tree = sample_.probe().WaitFor([](const WidgetTree& t) { return Shown(t, "PrivacyGuideFrame"); });
  ASSERT_FALSE(tree.empty()) << "the link opened no privacy guide";
  screen = sample_.Screenshot(QStringLiteral("window-privacy-guide"));
  tree = sample_.probe().Tree();
  EXPECT_FALSE(Shown(tree, "authorizeFrame"));
  EXPECT_EQ(tree.OfClass("::AppWindow")->global.size(), QSize(414, 736));
  EXPECT_EQ(tree.Named("PrivacyGuideFrame")->global.top(), tree.OfClass("::VelTitleBarWidget")->global.bottom() + 1);
  EXPECT_GT(DarkPixels(screen, tree.Named("leavePrivacyGuide")->global), 5) << "the back button shows no arrow";
  ASSERT_TRUE(sample_.ClickNamed("leavePrivacyGuide"));
  EXPECT_FALSE(
      sample_.probe().WaitFor([](const WidgetTree& t) { return t.Named("PrivacyGuideFrame") == nullptr; }).empty());
}

// The loading box of a page: dark, rounded, its animation and a two-line title shown whole.
TEST_F(Screens, LoadingBox) {
  RunInPage(QStringLiteral("VelChatJSBridge.call('showLoading', {title: '正在加载样例数据'})"));
  WidgetTree tree = sample_.probe().WaitFor([](const WidgetTree& t) { return Shown(t, "loadingFrame"); });
  ASSERT_FALSE(tree.empty()) << "no loading box";
  // The box animates, so the screen never settles: the first picture that shows it.
  tree = sample_.probe().Tree();
  const Widget* box = tree.Named("loadingFrame");
  ASSERT_NE(box, nullptr);
  QImage screen;
  QDeadlineTimer deadline(10000);
  do {
    screen = GrabScreen();
  } while (ColourShare(screen, box->global.adjusted(20, 20, -20, -20), QColor(75, 75, 75), 10) < 0.3 &&
           !deadline.hasExpired());
  sample_.Save(screen, QStringLiteral("window-loading-box"));
  EXPECT_EQ(box->global.size(), QSize(120, 120));
  const QRect page = tree.Named("subWidget")->global;
  EXPECT_EQ(box->global.left() - page.left(), (page.width() - 120) / 2);
  // rgba(0,0,0,180) over the white page.
  EXPECT_GT(ColourShare(screen, box->global.adjusted(20, 20, -20, -20), QColor(75, 75, 75), 10), 0.3);
  const Widget* title = nullptr;
  for (const Widget* label : tree.Under(*box, [](const Widget& w) { return w.visible() && !w.text().empty(); })) {
    title = label;
  }
  ASSERT_NE(title, nullptr);
  const QRect lines = title->global;
  EXPECT_GT(ColourShare(screen, lines, QColor(230, 230, 230), 25) * lines.width() * lines.height(), 40)
      << "no title in the box";
  EXPECT_EQ(ColourShare(screen, QRect(lines.left(), lines.bottom() - 1, lines.width(), 2), QColor(230, 230, 230), 40), 0)
      << "the title is cut off at the bottom";
  RunInPage(QStringLiteral("VelChatJSBridge.call('hideLoading', {})"));
  EXPECT_FALSE(sample_.probe().WaitFor([](const WidgetTree& t) { return !Shown(t, "loadingFrame"); }).empty());
}

}  // namespace
}  // namespace veltor_test
