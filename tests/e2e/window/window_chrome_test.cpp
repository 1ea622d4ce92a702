// The frame of the applet window as a person meets it from its first moment: the window
// appears at its size and place under the applet's name, the loading page keeps a long name
// inside the window and always offers close and minimise, the title is fitted to the bar
// after every resize step, the more button opens its menu in a web-page applet and fades
// while a dialog is up, the consent sheet shows the applet's own logo, and logos and tab
// icons are drawn for a dense screen. Every click and key comes from the X server itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "event_waits.h"
#include "map_watch.h"
#include "runtime_processes.h"
#include "sample_window.h"
#include "widget_looks.h"
#include "x_display.h"

namespace veltor_test {
namespace {

using nlohmann::json;

constexpr char kTabHome[] = "pages/home/index";
constexpr char kWebPage[] = "https://sample-web.invalid/index.html?from=sample";
// Longer than the loading page of a 414-px window and the bar of a 1024-px window show,
// shorter than the bar of a window maximised on the 1920-px screen.
const std::string kLongName =
    "这是一个名字写得特别长的样例小程序用来检查标题栏与加载页在窗口大小变化以后是否总是按照当下的宽度显示完整名字或者在末尾省略";
const std::string kEllipsis = "…";
const QColor kLogoBlue(0x12, 0x5a, 0xff);

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The window of the given size in the middle of the screen, as the window options place it.
QRect Centred(const QSize& size) {
  const QRect screen = ScreenGeometry();
  return QRect(QPoint((screen.left() + screen.right()) / 2 - size.width() / 2,
                      (screen.top() + screen.bottom()) / 2 - size.height() / 2),
               size);
}

// Whether a file of that name lies anywhere under the folder.
bool HoldsFileNamed(const std::string& root, const std::string& name) {
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename() == name && it->is_regular_file(error)) return true;
  }
  return false;
}

// Publishes a sample again, as it was but under another name.
void Rename(SampleWindow& sample, json applet, const std::string& name) {
  applet["cmd"] = "applet";
  applet["name"] = name;
  const json answer = sample.world().server().Command(applet);
  ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
}

json OnePageApplet() {
  return {{"appId", VELTOR_SAMPLE_ID_ONE_PAGE},
          {"logo", "/logos/" VELTOR_SAMPLE_ID_ONE_PAGE ".png"},
          {"version", "1.0.0"},
          {"entryPagePath", "pages/index/index"},
          {"whitelist", {"http://127.0.0.1"}},
          {"packages",
           {{{"name", "__APP__"},
             {"pages", {"pages/index/index"}},
             {"source", VELTOR_FIXTURES_DIR "/packages/one-page/__APP__.vkpkgz"},
             {"packed", true}}}}};
}

json FramesetApplet() {
  return {{"appId", VELTOR_SAMPLE_ID_FRAMESET},
          {"logo", "/logos/" VELTOR_SAMPLE_ID_FRAMESET ".png"},
          {"version", "1.0.0"},
          {"entryPagePath", "pages/nav/index"},
          {"packages",
           {{{"name", "__APP__"},
             {"pages", {"pages/nav/index", "pages/settings/index", "pages/detail/index"}},
             {"source", VELTOR_FIXTURES_DIR "/packages/frameset/__APP__.vkpkg"}}}}};
}

// ---- the window as it opens

struct OpeningCase {
  const char* name;
  bool manager;  // under a window manager (openbox)
};

void PrintTo(const OpeningCase& c, std::ostream* os) { *os << c.name; }

std::string OpeningName(const ::testing::TestParamInfo<OpeningCase>& info) { return info.param.name; }

class WindowOpening : public ::testing::TestWithParam<OpeningCase> {};

// The window is first mapped where and as large as it stays (a window manager sizes and
// places a window as it maps it: a size set after that races with the manager), under the
// applet's name; the runtime found its translation table; the close button is where the
// display shows it.
TEST_P(WindowOpening, FirstMappedAtItsSizeAndPlaceUnderTheAppletsName) {
  WindowManager manager;
  if (GetParam().manager && !manager.Start()) GTEST_SKIP() << "no window manager (openbox)";
  MapWatch maps;
  ASSERT_TRUE(maps.ok());
  SampleWindow sample;
  ASSERT_TRUE(sample.Start(VELTOR_SAMPLE_ID_ONE_PAGE));
  ASSERT_FALSE(sample.WaitForPage(kOnePage).empty()) << sample.world().Logs();
  const QRect expected = Centred(QSize(414, 736));
  ASSERT_FALSE(sample.probe()
                   .WaitFor([&](const WidgetTree& t) {
                     return t.OfClass("::AppWindow")->global == expected && Shown(t, "closeButton");
                   })
                   .empty())
      << "the window is at " << sample.WindowRect().x() << "," << sample.WindowRect().y() << " "
      << sample.WindowRect().width() << "x" << sample.WindowRect().height();

  QRect first_mapped;
  const xcb_window_t window = maps.Showing(expected, &first_mapped);
  ASSERT_NE(window, 0U) << "no window of the display shows the applet";
  EXPECT_EQ(first_mapped, expected) << "first mapped at " << first_mapped.x() << "," << first_mapped.y() << " "
                                    << first_mapped.width() << "x" << first_mapped.height();
  EXPECT_EQ(maps.NameOf(window), "单页样例");

  const std::optional<Runtime> runtime = sample.world().RuntimeFor(VELTOR_SAMPLE_ID_ONE_PAGE);
  ASSERT_TRUE(runtime.has_value());
  const std::string records = RuntimeRecords(sample.world().env().data_root(), runtime->pid);
  const std::size_t language = records.find("install language success");
  ASSERT_NE(language, std::string::npos) << "the runtime logged no language";
  const std::string line = records.substr(language, records.find('\n', language) - language);
  EXPECT_NE(line.find("zh_CN"), std::string::npos) << line;
  EXPECT_EQ(records.find("install language fail"), std::string::npos);

  ASSERT_TRUE(sample.XClickNamed("closeButton"));
  EXPECT_TRUE(sample.world().WaitLifecycle(kLifecycleClosed, VELTOR_SAMPLE_ID_ONE_PAGE)) << sample.world().Logs();
  EXPECT_TRUE(WaitForProcessEnd(runtime->pid));
}

INSTANTIATE_TEST_SUITE_P(Displays, WindowOpening,
                         ::testing::Values(OpeningCase{"Bare", false}, OpeningCase{"UnderAManager", true}),
                         OpeningName);

// ---- the loading page

// The loading page of an applet whose start is held back: close and minimise are there from
// the first paint, and the close button ends the applet from there.
void CloseFromTheLoadingPage(SampleWindow& sample, const std::string& appid, const QString& picture) {
  const WidgetTree tree = sample.probe().WaitFor([](const WidgetTree& t) {
    const Widget* page = t.OfClass("::LoadingPage");
    return page != nullptr && page->visible() && Shown(t, "closeButton");
  });
  ASSERT_FALSE(tree.empty()) << "no close button on the loading page";
  EXPECT_EQ(CapsuleButtons(tree), (std::vector<std::string>{"minimizeButton", "closeButton"}));
  // The page's dots move: the first picture that shows both icons.
  auto icons = [&](const QImage& s) {
    return DarkPixels(s, tree.Named("minimizeButton")->global) > 10 && DarkPixels(s, tree.Named("closeButton")->global) > 10;
  };
  const QImage screen = GrabScreenWhen(icons);
  sample.Save(screen, picture);
  EXPECT_TRUE(icons(screen)) << "the capsule shows no icons";
  const std::optional<Runtime> runtime = sample.world().RuntimeFor(appid);
  ASSERT_TRUE(runtime.has_value());
  ASSERT_TRUE(sample.XClickNamed("closeButton"));
  EXPECT_TRUE(sample.world().WaitLifecycle(kLifecycleClosed, appid)) << sample.world().Logs();
  EXPECT_TRUE(WaitForProcessEnd(runtime->pid));
}

// A server that never answers the applet's description leaves the loading page up for as
// long as it hangs; the person still gets out.
TEST(LoadingPage, AHangingServerStillLetsThePersonOut) {
  SampleWindow sample;
  sample.world().server().Rule({{"endpoint", "gray-release"}}, {{"hang", true}});
  ASSERT_TRUE(sample.Start(VELTOR_SAMPLE_ID_ONE_PAGE));
  CloseFromTheLoadingPage(sample, VELTOR_SAMPLE_ID_ONE_PAGE, QStringLiteral("window-loading-hanging-server"));
}

// A name too long for the page ends in an ellipsis inside the page's margins; the window
// keeps its size and its place in the middle of the screen.
TEST(LoadingPage, ALongNameIsCutShortAndTheWindowKeepsItsPlace) {
  SampleWindow sample;
  Rename(sample, OnePageApplet(), kLongName);
  sample.world().server().Rule({{"path_prefix", "/files/" VELTOR_SAMPLE_ID_ONE_PAGE "/"}}, {{"hang", true}});
  ASSERT_TRUE(sample.Start(VELTOR_SAMPLE_ID_ONE_PAGE));
  const WidgetTree tree = sample.probe().WaitFor([](const WidgetTree& t) {
    const Widget* page = t.OfClass("::LoadingPage");
    const Widget* name = t.Named("title");
    return page != nullptr && page->visible() && name != nullptr && name->visible() && !name->text().empty();
  });
  ASSERT_FALSE(tree.empty()) << "no name on the loading page";
  const QRect expected = Centred(QSize(414, 736));
  EXPECT_EQ(tree.OfClass("::AppWindow")->global, expected);
  EXPECT_EQ(WindowAt(expected.center()).geometry, expected);
  const Widget* name = tree.Named("title");
  EXPECT_TRUE(EndsWith(name->text(), kEllipsis)) << name->text();
  EXPECT_EQ(kLongName.rfind(name->text().substr(0, name->text().size() - kEllipsis.size()), 0), 0U) << name->text();
  EXPECT_GE(name->global.left(), expected.left() + 16);
  EXPECT_LE(name->global.right(), expected.right() - 16);
  const QImage screen = GrabScreenWhen([&](const QImage& s) { return DarkPixels(s, name->global) > 20; });
  EXPECT_GT(DarkPixels(screen, name->global), 20) << "the name is not drawn";
  sample.Save(screen, QStringLiteral("window-loading-long-name"));
  CloseFromTheLoadingPage(sample, VELTOR_SAMPLE_ID_ONE_PAGE, QStringLiteral("window-loading-long-name-capsule"));
}

// ---- the title bar

// Each resize step fits the title to the bar's new width: whole in the maximised window,
// cut short again once it is back at its size.
TEST(TitleBar, TheTitleFitsTheBarAfterEachResizeStep) {
  WindowManager manager;
  if (!manager.Start()) GTEST_SKIP() << "no window manager (openbox) to maximise the window";
  SampleWindow sample;
  Rename(sample, FramesetApplet(), kLongName);
  ASSERT_TRUE(sample.Start(VELTOR_SAMPLE_ID_FRAMESET));
  ASSERT_FALSE(sample.WaitForPage("pages/nav/index").empty()) << sample.world().Logs();
  struct Step {
    const char* name;
    bool click;      // the maximise button is clicked first
    QRect geometry;  // the window's place afterwards
    bool whole;      // the title is shown whole (else cut short with an ellipsis)
  };
  const QRect normal = Centred(QSize(1024, 812));
  for (const Step& step : {Step{"at its size", false, normal, false}, Step{"maximised", true, ScreenGeometry(), true},
                           Step{"restored", true, normal, false}}) {
    SCOPED_TRACE(step.name);
    if (step.click) {
      ASSERT_TRUE(sample.XClickNamed("maximizeButton"));
    }
    const WidgetTree tree = sample.probe().WaitFor(
        [&](const WidgetTree& t) {
          return t.OfClass("::AppWindow")->global == step.geometry && Shown(t, "maximizeButton") &&
                 WindowAt(step.geometry.center()).geometry == step.geometry;
        },
        15000);
    ASSERT_FALSE(tree.empty()) << "the window did not reach its place";
    const Widget* title = tree.Named("whiteLabel");
    const Widget* bar = tree.OfClass("::VelTitleBarWidget");
    if (step.whole) {
      EXPECT_EQ(title->text(), kLongName);
    } else {
      EXPECT_TRUE(EndsWith(title->text(), kEllipsis)) << title->text();
    }
    // Centred on the bar, short of the capsule.
    EXPECT_LE(std::abs(title->global.center().x() - bar->global.center().x()), 2);
    EXPECT_LE(title->global.right(), tree.OfClass("::VelCapsule")->global.left());
    const QImage screen = sample.Screenshot(QStringLiteral("window-title-") + QString::fromLatin1(step.name).replace(' ', '-'));
    EXPECT_GT(DarkPixels(screen, title->global), 40) << "no title drawn";
  }
  EXPECT_TRUE(sample.world().guard().QuitAll());
}

// ---- the more button

// The host's menu entries: one it serves itself, one an applet page would handle. The
// answer is recorded once it is given.
void AnswerHostMenu(const char*, const char*, void* user_data, int callback_id, const char*) {
  auto* world = static_cast<HostWorld*>(user_data);
  const json entries = json::array({{{"id", "vtmenu1"}, {"name", "样例菜单"}, {"type", 0},
                                     {"icon", VELTOR_FIXTURES_DIR "/logo.png"}},
                                    {{"id", "vtmenu2"}, {"name", "页面菜单"}, {"type", 1}}});
  world->Answer(callback_id, {{"data", entries.dump()}});
  world->events().Add({{"kind", "host_menu_answered"}});
}

// A web-page applet has no service scripts to ask which of the host's entries its page
// handles: the menu opens all the same, built with the host's own entry.
TEST(MoreButton, OpensTheMenuOfAWebPageApplet) {
  SampleWindow sample;
  ASSERT_EQ(sample.world().sdk().veltor_register_proxy("more_custom_menu", AnswerHostMenu, &sample.world()), 0);
  ASSERT_TRUE(sample.Start(VELTOR_SAMPLE_ID_WEB_PAGE));
  ASSERT_FALSE(sample.WaitForPage(kWebPage).empty()) << sample.world().Logs();
  ASSERT_TRUE(sample.world().events().WaitFor(Kind("host_menu_answered")).is_object()) << "the host was not asked";
  // The answer was on the runtime's link before these two questions to its widget server:
  // by the second answer the runtime has read it.
  for (int look = 0; look < 2; ++look) {
    ASSERT_FALSE(sample.probe().WaitFor([](const WidgetTree& t) { return Shown(t, "moreButton"); }).empty());
  }
  ASSERT_TRUE(sample.XClickNamed("moreButton"));
  const WidgetTree tree = sample.probe().WaitFor(
      [](const WidgetTree& t) {
        return MenuShown(t) && t.Find([](const Widget& w) { return w.visible() && w.text() == "样例菜单"; });
      },
      15000);
  ASSERT_FALSE(tree.empty()) << "no menu with the host's entry";
  EXPECT_EQ(tree.Named("menuTitle")->text(), "网页样例");
  EXPECT_NE(tree.Find([](const Widget& w) { return w.visible() && w.text() == "重新进入"; }), nullptr);
  sample.Screenshot(QStringLiteral("window-web-page-menu"));
  EXPECT_TRUE(sample.world().guard().QuitAll());
}

// While a dialog is up the more button is disabled and looks it (its icon faded); a click on
// it opens nothing; once the dialog is answered it is back as it was.
TEST(MoreButton, FadesWhileADialogIsUp) {
  SampleWindow sample;
  ASSERT_TRUE(sample.Start(VELTOR_SAMPLE_ID_ONE_PAGE));
  ASSERT_FALSE(sample.WaitForPage(kOnePage).empty()) << sample.world().Logs();
  ASSERT_TRUE(sample.WaitForElement(QStringLiteral("[data-step=modal]")));
  WidgetTree tree = sample.probe().WaitFor([](const WidgetTree& t) { return Shown(t, "moreButton"); });
  ASSERT_FALSE(tree.empty());
  const QRect more = tree.Named("moreButton")->global;
  const int normal = DarkPixels(sample.Screenshot(QStringLiteral("window-more-enabled")), more);
  ASSERT_GT(normal, 10) << "the more button shows no icon";

  sample.EvaluateWhere(QStringLiteral("[data-step=modal]"),
                       QStringLiteral("VelChatJSBridge.call('showModal', {title: '样例对话框', content: '请选择'}); true"));
  ASSERT_FALSE(sample.probe().WaitFor([](const WidgetTree& t) { return Shown(t, "modalFrame"); }).empty());
  const QImage faded = GrabScreenWhen([&](const QImage& s) { return DarkPixels(s, more) < normal / 4; });
  sample.Save(faded, QStringLiteral("window-more-disabled"));
  EXPECT_LT(DarkPixels(faded, more), normal / 4) << "the disabled more button looks enabled";
  ASSERT_TRUE(sample.XClickNamed("moreButton"));
  ASSERT_TRUE(sample.XClickNamed("ModalDialogRightButton"));
  ASSERT_FALSE(sample.probe().WaitFor([](const WidgetTree& t) { return !Shown(t, "modalFrame"); }).empty());
  EXPECT_FALSE(MenuShown(sample.probe().Tree())) << "the disabled more button opened the menu";
  const QImage back = GrabScreenWhen([&](const QImage& s) { return DarkPixels(s, more) >= normal - 2; });
  EXPECT_GE(DarkPixels(back, more), normal - 2) << "the more button stayed faded";
  EXPECT_TRUE(sample.world().guard().QuitAll());
}

// ---- the consent sheet

// The sheet shows the applet's own logo (a file beside its packages), not the default avatar.
TEST(ConsentSheet, ShowsTheAppletsLogo) {
  SampleWindow sample;
  ASSERT_TRUE(sample.Start(VELTOR_SAMPLE_ID_ONE_PAGE));
  ASSERT_FALSE(sample.WaitForPage(kOnePage).empty()) << sample.world().Logs();
  ASSERT_TRUE(sample.WaitForElement(QStringLiteral("[data-step=modal]")));
  // The logo comes from the server at the start and lies beside the applet's packages.
  ASSERT_TRUE(WaitForFiles(sample.world().env().data_root(),
                           [&] { return HoldsFileNamed(sample.world().env().data_root(), "logo.png"); }));
  sample.EvaluateWhere(QStringLiteral("[data-step=modal]"),
                       QStringLiteral("VelChatJSBridge.call('authorize', {scope: 'scope.userLocation'}); true"));
  WidgetTree tree = sample.probe().WaitFor([](const WidgetTree& t) { return Shown(t, "authorizeLogo"); });
  ASSERT_FALSE(tree.empty()) << "no consent sheet";
  const QRect logo = tree.Named("authorizeLogo")->global;
  const QImage screen = GrabScreenWhen([&](const QImage& s) { return ColourShare(s, logo, kLogoBlue, 40) > 0.3; });
  sample.Save(screen, QStringLiteral("window-consent-logo"));
  EXPECT_GT(ColourShare(screen, logo, kLogoBlue, 40), 0.3) << "the sheet shows another picture than the logo";
  ASSERT_TRUE(sample.XClickNamed("authorizeRejectButton"));
  EXPECT_FALSE(sample.probe().WaitFor([](const WidgetTree& t) { return !Shown(t, "authorizeFrame"); }).empty());
  EXPECT_TRUE(sample.world().guard().QuitAll());
}

// ---- a dense screen

constexpr int kRatio = 2;

QRect OnScreen(const QRect& logical) { return QRect(logical.topLeft() * kRatio, logical.size() * kRatio); }

// The window's part of the screen as build/screenshots/<name>.png (the places the widget
// server tells are logical pixels).
void SaveDense(const SampleWindow& sample, const QImage& screen, const char* name) {
  screen.copy(OnScreen(sample.WindowRect())).save(QStringLiteral(VELTOR_SCREENSHOT_DIR "/") + QLatin1String(name) +
                                                  QStringLiteral(".png"));
}

// Neighbouring pixels that differ, inside the 2 x 2 blocks of the screen's pixels that one
// logical pixel covers, and across them. A picture made for logical pixels and enlarged by
// the painter repeats each of its pixels over a block: nothing differs inside the blocks.
struct Neighbours {
  int inside = 0;
  int across = 0;
};

bool Differ(const QImage& screen, const QPoint& a, const QPoint& b) {
  const QColor one(screen.pixel(a));
  const QColor two(screen.pixel(b));
  return std::abs(one.red() - two.red()) + std::abs(one.green() - two.green()) + std::abs(one.blue() - two.blue()) > 6;
}

// Neighbours side by side and one above the other.
Neighbours DifferingNeighbours(const QImage& screen, const QRect& rect) {
  Neighbours found;
  const QRect area = rect.intersected(screen.rect());
  for (int y = area.top(); y < area.bottom(); ++y) {
    for (int x = area.left(); x < area.right(); ++x) {
      if (Differ(screen, QPoint(x, y), QPoint(x + 1, y))) ++(x % kRatio == 0 ? found.inside : found.across);
      if (Differ(screen, QPoint(x, y), QPoint(x, y + 1))) ++(y % kRatio == 0 ? found.inside : found.across);
    }
  }
  return found;
}

// A picture drawn from as many pixels as the screen gives it: about as much changes inside
// the blocks as across them.
void ExpectScreenDetail(const QImage& screen, const QRect& rect, const char* what) {
  const Neighbours n = DifferingNeighbours(screen, rect);
  EXPECT_GT(n.across, 20) << what << ": nothing drawn";
  EXPECT_GT(n.inside * 3, n.across) << what << " is enlarged from fewer pixels (" << n.inside << " changes inside "
                                    << "the blocks, " << n.across << " across)";
}

// The logo of the loading page and the tab icons at a screen factor of 2.
TEST(DenseScreen, LogosAndTabIconsAreDrawnForTheScreensPixels) {
  // The library hands the toolkit's settings on to the runtime it starts.
  qputenv("QT_SCALE_FACTOR", QByteArray::number(kRatio));
  SampleWindow sample;
  // The package comes late, so that the loading page stays while its logo is looked at.
  sample.world().server().Rule({{"path_prefix", "/files/" VELTOR_SAMPLE_ID_TABBED "/"}}, {{"delay_ms", 10000}});
  ASSERT_TRUE(sample.Start(VELTOR_SAMPLE_ID_TABBED));
  WidgetTree tree = sample.probe().WaitFor([](const WidgetTree& t) {
    const Widget* page = t.OfClass("::LoadingPage");
    return page != nullptr && page->visible() && Shown(t, "logo");
  });
  ASSERT_FALSE(tree.empty()) << "no loading page";
  // The 80 x 80 logo in the middle of its label, once the applet's own has come.
  const QRect label = tree.Named("logo")->global;
  const QRect logo = OnScreen(QRect(label.center().x() - 39, label.top(), 80, 80)).adjusted(4, 4, -4, -4);
  QImage screen = GrabScreenWhen([&](const QImage& s) { return ColourShare(s, logo, kLogoBlue, 40) > 0.3; });
  SaveDense(sample, screen, "window-dense-loading");
  ASSERT_GT(ColourShare(screen, logo, kLogoBlue, 40), 0.3) << "no logo of the applet";
  ExpectScreenDetail(screen, logo, "the logo");

  // A tab chosen with the mouse shows its selected icon.
  ASSERT_FALSE(sample.WaitForPage(kTabHome).empty()) << sample.world().Logs();
  tree = sample.probe().WaitFor([](const WidgetTree& t) { return Shown(t, "tabbar"); });
  ASSERT_FALSE(tree.empty()) << "no tab bar";
  const Widget* text = tree.Find([](const Widget& w) { return w.visible() && w.text() == "列表"; });
  ASSERT_NE(text, nullptr);
  const Widget* item = tree.Parent(*text);
  ASSERT_TRUE(XClick(OnScreen(item->global).center()));
  tree = sample.probe().WaitFor([](const WidgetTree& t) {
    const Widget* label = t.Find([](const Widget& w) { return w.visible() && w.text() == "列表"; });
    return label != nullptr && label->node.value("styleSheet", "").find("#125aff") != std::string::npos;
  });
  ASSERT_FALSE(tree.empty()) << "the tab was not chosen";
  text = tree.Find([](const Widget& w) { return w.visible() && w.text() == "列表"; });
  const Widget* icon = nullptr;
  for (const Widget* w : tree.Under(*tree.Parent(*text), [](const Widget& x) {
         return x.visible() && x.text().empty() && x.global.size() == QSize(32, 32);
       })) {
    icon = w;
  }
  ASSERT_NE(icon, nullptr);
  screen = GrabScreenWhen([&](const QImage& s) { return ColourShare(s, OnScreen(icon->global), kLogoBlue, 60) > 0.05; });
  SaveDense(sample, screen, "window-dense-tabs");
  ExpectScreenDetail(screen, OnScreen(icon->global), "the selected tab icon");
  EXPECT_TRUE(sample.world().guard().QuitAll());
}

}  // namespace
}  // namespace veltor_test
