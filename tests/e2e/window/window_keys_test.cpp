// The applet window under a person's mouse and keyboard, every click and key made by the X
// server itself: the dialogs a page opens answer Escape and Enter and leave the page behind
// them deaf; the more-menu closes like a pop-up and its about pop-up holds the keys; a short
// dialog after a long one is short again; the privacy guide reads as written; feedback is
// sent; and a page pushed over another never leaves the page area blank.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "sample_window.h"
#include "widget_looks.h"
#include "x_display.h"

namespace veltor_test {
namespace {

using nlohmann::json;

QString Literal(const std::string& text) { return QString::fromStdString(json(text).dump()); }

// The more-menu's item with the caption where it stays (the menu lays out its items just
// after it shows), or null.
const Widget* SettledMenuItem(const SampleWindow& sample, const std::string& caption, WidgetTree* tree) {
  QRect last;
  QDeadlineTimer deadline(5000);
  while (!deadline.hasExpired()) {
    *tree = sample.probe().WaitFor(MenuShown);
    const Widget* item = MenuItem(*tree, caption);
    if (item != nullptr && item->global == last) return item;
    last = item != nullptr ? item->global : QRect();
  }
  return nullptr;
}

// The widget that draws the shown view whose page path contains `path` (an applet page, or
// a built-in page by its file name).
const Widget* DocumentWhere(const WidgetTree& tree, const std::string& path) {
  const Widget* view = tree.Find([&](const Widget& w) {
    return w.name() == "webview" && w.visible() && w.node.value("pagePath", "").find(path) != std::string::npos;
  });
  return view != nullptr ? tree.DocumentOf(*view) : nullptr;
}

// Lets the event loop run (between two looks at a page that is still moving).
void Pause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Clicks the element with the X server's mouse: its place in the document that holds it
// (once it stays put), on the screen where the view of `path` draws it. The click goes to
// the element's middle, or `near_left` to its left end (of a heading as wide as the page).
bool XClickElement(const SampleWindow& sample, const std::string& path, const QString& selector,
                   bool near_left = false) {
  const QString script =
      QStringLiteral("(() => { const e = document.querySelector(%1); if (!e) return null;"
                     " const r = e.getBoundingClientRect();"
                     " return [Math.round(%2 ? r.left + 8 : r.left + r.width / 2), Math.round(r.top + r.height / 2)];"
                     " })()")
          .arg(Literal(selector.toStdString()), near_left ? QStringLiteral("true") : QStringLiteral("false"));
  json centre = sample.EvaluateWhere(selector, script);
  QDeadlineTimer deadline(5000);
  for (json again; !deadline.hasExpired(); centre = again) {
    Pause(100);
    again = sample.EvaluateWhere(selector, script);
    if (again == centre) break;
  }
  if (!centre.is_array() || centre.size() != 2) return false;
  const WidgetTree tree = sample.probe().Tree();
  const Widget* document = DocumentWhere(tree, path);
  return document != nullptr &&
         XClick(document->global.topLeft() + QPoint(centre[0].get<int>(), centre[1].get<int>()));
}

bool XClickWidget(const Widget* widget) { return widget != nullptr && widget->visible() && XClick(widget->global.center()); }

// ---- the page behind a dialog

// A button in the page that opens the dialog of `call` ({api, params}) and keeps what comes
// back; a log of every key the page hears.
QString ArmPage(const json& call) {
  return QStringLiteral(
             "(() => {"
             " window.__answers = []; window.__opens = 0; window.__call = %1;"
             " if (!window.__keys) { window.__keys = [];"
             "   document.addEventListener('keydown', e => window.__keys.push(e.key), true); }"
             " if (!document.getElementById('vtOpen')) {"
             "   const b = document.createElement('button'); b.id = 'vtOpen'; b.textContent = '打开';"
             "   b.style.cssText = 'position:fixed;left:24px;bottom:24px;width:160px;height:44px;';"
             "   b.addEventListener('click', () => { window.__opens++;"
             "     VelChatJSBridge.call(window.__call.api, window.__call.params)"
             "       .then(r => window.__answers.push(r)); });"
             "   document.body.appendChild(b); }"
             " return true; })()")
      .arg(QString::fromStdString(call.dump()));
}

// One dialog a page opens, and how the keyboard answers it.
struct KeyCase {
  const char* name;
  json call;                       // {api, params}
  std::string frame;               // the object name of what shows
  std::vector<std::string> idle;   // keys that must change nothing
  bool info = false;               // the consent sheet's explanation page first (Escape: back)
  std::string first_key;           // answers the dialog
  json first;                      // members the first answer holds ("errMsg": its beginning)
  std::string second_key;          // answers it when Space opened it again
  json second;
};

bool Holds(const json& answer, const json& expected) {
  if (!answer.is_object()) return false;
  for (const auto& [key, value] : expected.items()) {
    if (key == "errMsg") {
      if (answer.value("errMsg", "").rfind(value.get<std::string>(), 0) != 0) return false;
    } else if (answer.value(key, json()) != value) {
      return false;
    }
  }
  return true;
}

TEST(DialogKeys, EscapeAndEnterAnswerTheDialogAndThePageHearsNoKey) {
  SampleWindow sample;
  ASSERT_TRUE(sample.Start(VELTOR_SAMPLE_ID_ONE_PAGE));
  ASSERT_FALSE(sample.WaitForPage(kOnePage).empty()) << sample.world().Logs();
  const QString page = QStringLiteral("[data-step=modal]");
  ASSERT_TRUE(sample.WaitForElement(page));
  const json modal{{"title", "键盘对话框"}, {"content", "回车确认，Esc 取消"}};
  const std::vector<KeyCase> cases = {
      {"Modal", {{"api", "showModal"}, {"params", modal}}, "modalFrame", {"space", "Tab"}, false,
       "Return", {{"errMsg", "showModal:ok"}, {"confirm", true}, {"cancel", false}},
       "Escape", {{"errMsg", "showModal:ok"}, {"confirm", false}, {"cancel", true}}},
      {"ModalWithoutCancel",
       {{"api", "showModal"}, {"params", {{"title", "只有确定"}, {"content", "没有取消按钮"}, {"showCancel", false}}}},
       "modalFrame", {"Escape", "space"}, false,
       "Return", {{"confirm", true}}, "KP_Enter", {{"confirm", true}}},
      {"ActionSheet", {{"api", "showActionSheet"}, {"params", {{"itemList", {"甲", "乙"}}}}}, "actionSheetFrame",
       {"Return", "space"}, false,
       "Escape", {{"errMsg", "showActionSheet:fail"}}, "Escape", {{"errMsg", "showActionSheet:fail"}}},
      // Dismissed, the consent sheet stores nothing: the same request shows it again.
      {"Consent", {{"api", "authorize"}, {"params", {{"scope", "scope.userLocation"}}}}, "authorizeFrame",
       {"Return", "space"}, true,
       "Escape", {{"errMsg", "authorize:fail"}}, "Escape", {{"errMsg", "authorize:fail"}}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(sample.EvaluateWhere(page, ArmPage(c.call)), json(true));
    // A person's click: the page's button takes the focus and opens the dialog.
    ASSERT_TRUE(XClickElement(sample, kOnePage, QStringLiteral("#vtOpen")));
    ASSERT_FALSE(sample.probe().WaitFor([&](const WidgetTree& t) { return Shown(t, c.frame); }).empty());
    for (const std::string& key : c.idle) ASSERT_TRUE(XPressKey(key));
    if (c.info) {
      ASSERT_TRUE(sample.XClickNamed("toAuthorizeInfo"));
      ASSERT_FALSE(sample.probe().WaitFor([](const WidgetTree& t) { return Shown(t, "agreementDescription"); }).empty());
      ASSERT_TRUE(XPressKey("Escape"));  // back to the sheet, which stays
      ASSERT_FALSE(sample.probe()
                       .WaitFor([&](const WidgetTree& t) { return !Shown(t, "agreementDescription") && Shown(t, c.frame); })
                       .empty());
    }
    ASSERT_TRUE(XPressKey(c.first_key));
    ASSERT_TRUE(sample.WaitWhere(page, QStringLiteral("window.__answers.length > 0"), 20000))
        << "no answer; opened " << sample.EvaluateWhere(page, QStringLiteral("window.__opens"));
    // The keys before did nothing: the same dialog was answered, the page heard none.
    EXPECT_TRUE(Holds(sample.EvaluateWhere(page, QStringLiteral("window.__answers[0]")), c.first))
        << sample.EvaluateWhere(page, QStringLiteral("window.__answers"));
    EXPECT_EQ(sample.EvaluateWhere(page, QStringLiteral("window.__opens")), json(1));
    EXPECT_EQ(sample.EvaluateWhere(page, QStringLiteral("window.__keys")), json::array());
    EXPECT_FALSE(sample.probe().WaitFor([&](const WidgetTree& t) { return !Shown(t, c.frame); }, 10000).empty());

    // The keyboard is the page's again: Space presses its focused button.
    ASSERT_TRUE(XPressKey("space"));
    ASSERT_TRUE(sample.WaitWhere(page, QStringLiteral("window.__opens === 2"), 20000)) << "the page got no key";
    ASSERT_FALSE(sample.probe().WaitFor([&](const WidgetTree& t) { return Shown(t, c.frame); }).empty());
    ASSERT_TRUE(XPressKey(c.second_key));
    ASSERT_TRUE(sample.WaitWhere(page, QStringLiteral("window.__answers.length === 2"), 20000));
    EXPECT_TRUE(Holds(sample.EvaluateWhere(page, QStringLiteral("window.__answers[1]")), c.second))
        << sample.EvaluateWhere(page, QStringLiteral("window.__answers"));
    EXPECT_EQ(sample.EvaluateWhere(page, QStringLiteral("window.__keys")), json::array({" "}));
    EXPECT_FALSE(sample.probe().WaitFor([&](const WidgetTree& t) { return !Shown(t, c.frame); }, 10000).empty());
    sample.EvaluateWhere(page, QStringLiteral("window.__keys = []; true"));
  }
  EXPECT_TRUE(sample.world().guard().QuitAll());
}

// ---- the more-menu and its about pop-up

TEST(MoreMenu, ClosesLikeAPopUpAndItsAboutPopUpHoldsTheKeys) {
  SampleWindow sample;
  ASSERT_TRUE(sample.Start(VELTOR_SAMPLE_ID_TABBED));
  ASSERT_FALSE(sample.WaitForPage(kHome).empty()) << sample.world().Logs();
  const QString home = QStringLiteral("[data-step=navigateTo]");
  ASSERT_TRUE(sample.WaitForElement(home));
  ASSERT_FALSE(sample.probe().WaitFor([](const WidgetTree& t) { return Shown(t, "moreButton"); }).empty());
  // A log of the home page's keys, and a name for its heading (the list page has one too).
  const QString listen = QStringLiteral(
      "if (!window.__keys) document.addEventListener('keydown', e => window.__keys.push(e.key), true);"
      " window.__keys = []; document.querySelector('h1').id = 'vtHomeTitle'; true");
  ASSERT_EQ(sample.EvaluateWhere(home, listen), json(true));
  const QString title = QStringLiteral("#vtHomeTitle");
  ASSERT_TRUE(XClickElement(sample, kHome, title, true));  // the keyboard is the page's

  struct Leave {
    const char* how;
    std::function<bool()> act;
    const char* page;  // the page shown afterwards
  };
  const std::vector<Leave> ways = {
      {"a click on the title bar", [&] { return XClickWidget(sample.probe().Tree().Named("whiteLabel")); }, kHome},
      {"Escape", [] { return XPressKey("Escape"); }, kHome},
      {"the more button again", [&] { return sample.XClickNamed("moreButton"); }, kHome},
      {"a click on a tab",
       [&] {
         const WidgetTree tree = sample.probe().Tree();
         const Widget* bar = tree.Named("tabbar");
         if (bar == nullptr) return false;
         for (const Widget* label : tree.Under(*bar, [](const Widget& w) { return w.text() == "列表"; })) {
           return XClickWidget(label);
         }
         return false;
       },
       kList},
      {"a tab switch from the page",
       [&] {
         return sample.EvaluateWhere(QStringLiteral("[data-step]"),
                                     QStringLiteral("VelChatJSBridge.call('switchTab', {url: '/pages/home/index'}); true")) ==
                json(true);
       },
       kHome},
      // Beside the menu, which covers the heading's middle.
      {"a click into the page", [&] { return XClickElement(sample, kHome, title, true); }, kHome},
  };
  for (const Leave& way : ways) {
    SCOPED_TRACE(way.how);
    ASSERT_TRUE(sample.XClickNamed("moreButton"));
    ASSERT_FALSE(sample.probe().WaitFor(MenuShown).empty()) << "no menu";
    ASSERT_TRUE(way.act());
    const std::string page = way.page;
    ASSERT_FALSE(sample.probe()
                     .WaitFor([&](const WidgetTree& t) { return !MenuShown(t) && t.PageView(page) != nullptr; }, 10000)
                     .empty())
        << "the menu stayed, or the page is not " << page;
    EXPECT_FALSE(MenuShown(sample.probe().Tree())) << "the menu came back";
  }

  // The about pop-up: keys stay with it; Escape closes it and its mask.
  ASSERT_EQ(sample.EvaluateWhere(home, listen), json(true));
  ASSERT_TRUE(sample.XClickNamed("moreButton"));
  ASSERT_FALSE(sample.probe().WaitFor(MenuShown).empty());
  ASSERT_TRUE(sample.XClickNamed("topSection"));
  ASSERT_FALSE(sample.probe()
                   .WaitFor([](const WidgetTree& t) {
                     const Widget* about = t.OfClass("::VelTorVcAbout");
                     return about != nullptr && about->visible() && Shown(t, "vcMenuMask");
                   })
                   .empty());
  for (const char* key : {"Return", "space", "Tab"}) ASSERT_TRUE(XPressKey(key));
  ASSERT_TRUE(XPressKey("Escape"));
  ASSERT_FALSE(sample.probe()
                   .WaitFor([](const WidgetTree& t) {
                     return !t.OfClass("::VelTorVcAbout")->visible() && !Shown(t, "vcMenuMask");
                   },
                            10000)
                   .empty())
      << "Escape left the about pop-up";
  // Not one key reached the page meanwhile; now they do again.
  ASSERT_TRUE(XPressKey("a"));
  EXPECT_TRUE(sample.WaitWhere(home, QStringLiteral("window.__keys.length > 0"), 10000));
  EXPECT_EQ(sample.EvaluateWhere(home, QStringLiteral("window.__keys")), json::array({"a"}));
  EXPECT_TRUE(sample.world().guard().QuitAll());
}

// ---- dialog sizes

// The dialog frame with its visible vertical scroll bar, if it has one.
const Widget* DialogScrollBar(const WidgetTree& tree) {
  const Widget* frame = tree.Named("modalFrame");
  if (frame == nullptr) return nullptr;
  for (const Widget* bar : tree.Under(*frame, [](const Widget& w) { return w.class_name() == "QScrollBar" && w.visible(); })) {
    if (bar->global.height() > bar->global.width()) return bar;
  }
  return nullptr;
}

int DialogHeight(const WidgetTree& tree) {
  const Widget* frame = tree.Named("modalFrame");
  return frame != nullptr && frame->visible() ? frame->global.height() : -1;
}

TEST(DialogSizes, ALongDialogScrollsAndTheNextShortOnesAreShortAgain) {
  SampleWindow sample;
  ASSERT_TRUE(sample.Start(VELTOR_SAMPLE_ID_TABBED));
  ASSERT_FALSE(sample.WaitForPage(kHome).empty()) << sample.world().Logs();
  const QString home = QStringLiteral("[data-step=navigateTo]");
  ASSERT_TRUE(sample.WaitForElement(home));

  // A long dialog: capped, with the thin scroll bar of the dialog's own style.
  sample.EvaluateWhere(home, QStringLiteral("VelChatJSBridge.call('showModal', {title: '长对话框',"
                                            " content: '很长的一段说明文字。'.repeat(120)}); true"));
  WidgetTree tree = sample.probe().WaitFor([](const WidgetTree& t) { return DialogScrollBar(t) != nullptr; });
  ASSERT_FALSE(tree.empty()) << "the long dialog does not scroll";
  const QImage screen = sample.Screenshot(QStringLiteral("window-dialog-long"));
  tree = sample.probe().Tree();
  EXPECT_EQ(DialogHeight(tree), tree.Named("subWidget")->global.height() - 150);
  const Widget* bar = DialogScrollBar(tree);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->global.width(), 20);
  // No arrow buttons: the top of the bar is its transparent margin over the white dialog.
  EXPECT_GT(ColourShare(screen, QRect(bar->global.left(), bar->global.top(), bar->global.width(), 14),
                        QColor(255, 255, 255), 4),
            0.95);
  ASSERT_TRUE(sample.XClickNamed("ModalDialogRightButton"));
  ASSERT_FALSE(sample.probe().WaitFor([](const WidgetTree& t) { return !Shown(t, "modalFrame"); }).empty());

  // A short one after it.
  sample.EvaluateWhere(home, QStringLiteral("VelChatJSBridge.call('showModal', {title: '短对话框', content: '一行'}); true"));
  tree = sample.probe().WaitFor([](const WidgetTree& t) { return ShownWithText(t, "短对话框") != nullptr; });
  ASSERT_FALSE(tree.empty());
  sample.Screenshot(QStringLiteral("window-dialog-short-after-long"));
  tree = sample.probe().Tree();
  EXPECT_EQ(DialogHeight(tree), 250);
  EXPECT_EQ(DialogScrollBar(tree), nullptr);
  ASSERT_TRUE(sample.XClickNamed("ModalDialogRightButton"));
  ASSERT_FALSE(sample.probe().WaitFor([](const WidgetTree& t) { return !Shown(t, "modalFrame"); }).empty());

  // The window's own confirmation: leaving a page that asked to be confirmed first.
  ASSERT_TRUE(XClickElement(sample, kHome, home));
  ASSERT_FALSE(sample.probe().WaitFor([](const WidgetTree& t) { return Shown(t, "backButton"); }).empty());
  const QString detail = QStringLiteral("[data-step=navigateBack]");
  ASSERT_TRUE(sample.WaitForElement(detail));
  sample.EvaluateWhere(detail, QStringLiteral("window.__alert = null; VelChatJSBridge.call('enableAlertBeforeUnload',"
                                              " {message: '确定离开吗？'}).then(r => { window.__alert = r; }); true"));
  ASSERT_TRUE(sample.WaitWhere(detail, QStringLiteral("window.__alert !== null"), 20000));
  ASSERT_TRUE(sample.XClickNamed("backButton"));
  tree = sample.probe().WaitFor([](const WidgetTree& t) { return ShownWithText(t, "确定离开吗？") != nullptr; });
  ASSERT_FALSE(tree.empty()) << "no leave-page confirmation";
  sample.Screenshot(QStringLiteral("window-dialog-leave-page"));
  tree = sample.probe().Tree();
  EXPECT_EQ(DialogHeight(tree), 250);
  EXPECT_EQ(DialogScrollBar(tree), nullptr);
  ASSERT_TRUE(sample.XClickNamed("ModalDialogLeftButton"));  // stay
  EXPECT_FALSE(sample.probe().WaitFor([](const WidgetTree& t) { return !Shown(t, "modalFrame"); }).empty());
  EXPECT_NE(sample.probe().Tree().PageView(kDetail), nullptr);
  EXPECT_TRUE(sample.world().guard().QuitAll());
}

// ---- the privacy guide

TEST(PrivacyGuide, ShowsTheStoredChineseGuideAsWritten) {
  SampleWindow sample;
  ASSERT_TRUE(sample.Start(VELTOR_SAMPLE_ID_ONE_PAGE));
  ASSERT_FALSE(sample.WaitForPage(kOnePage).empty()) << sample.world().Logs();
  const QString page = QStringLiteral("[data-step=modal]");
  ASSERT_TRUE(sample.WaitForElement(page));
  // The platform's guide: a bare fragment that names no encoding.
  const std::string sentence = "本样例小程序只为演示收集你的位置，不会保存或分享。";
  std::string guide = "<h3 id=\"vtGuide\">隐私保护指引</h3>";
  for (int i = 0; i < 6; ++i) guide += "<p>" + sentence + sentence + "</p>";
  ASSERT_EQ(sample.world()
                .server()
                .Command({{"cmd", "state"}, {"key", "privacy_doc"}, {"appId", VELTOR_SAMPLE_ID_ONE_PAGE}, {"value", guide}})
                .value("ok", false),
            true);
  ASSERT_EQ(sample.EvaluateWhere(page, ArmPage({{"api", "authorize"}, {"params", {{"scope", "scope.userLocation"}}}})),
            json(true));
  ASSERT_TRUE(XClickElement(sample, kOnePage, QStringLiteral("#vtOpen")));
  ASSERT_FALSE(sample.probe().WaitFor([](const WidgetTree& t) { return Shown(t, "toAuthorizeInfo"); }).empty());
  ASSERT_TRUE(sample.XClickNamed("toAuthorizeInfo"));
  WidgetTree tree = sample.probe().WaitFor([](const WidgetTree& t) { return Shown(t, "agreementDescription"); });
  ASSERT_FALSE(tree.empty());
  // The blue guide link inside the explanation.
  const QImage screen = sample.Screenshot(QStringLiteral("window-privacy-explanation"));
  tree = sample.probe().Tree();
  const QRect text = tree.Named("agreementDescription")->global;
  QRect link;
  for (int y = text.top(); y <= text.bottom(); ++y) {
    for (int x = text.left(); x <= text.right(); ++x) {
      const QColor pixel(screen.pixel(x, y));
      if (std::abs(pixel.red() - 0x42) < 30 && std::abs(pixel.green() - 0x85) < 30 && std::abs(pixel.blue() - 0xf4) < 30) {
        link |= QRect(x, y, 1, 1);
      }
    }
  }
  ASSERT_FALSE(link.isNull()) << "no blue link";
  ASSERT_TRUE(XClick(link.center()));
  const QString heading = QStringLiteral("#vtGuide");
  ASSERT_TRUE(sample.WaitForElement(heading, 30000)) << "no guide page";
  ASSERT_FALSE(sample.probe().WaitFor([](const WidgetTree& t) { return Shown(t, "PrivacyGuideFrame"); }).empty());
  sample.Screenshot(QStringLiteral("window-privacy-guide-text"));
  const json read = sample.EvaluateWhere(
      heading, QStringLiteral("({text: document.body.innerText, charset: document.characterSet,"
                              " wide: document.documentElement.scrollWidth, view: document.documentElement.clientWidth})"));
  ASSERT_TRUE(read.is_object()) << read;
  EXPECT_NE(read.value("text", "").find("隐私保护指引"), std::string::npos) << read;
  EXPECT_NE(read.value("text", "").find(sentence), std::string::npos) << read;
  EXPECT_EQ(read.value("charset", ""), "UTF-8");
  EXPECT_LE(read.value("wide", 0), read.value("view", 0)) << "the guide scrolls sideways";
  ASSERT_TRUE(sample.XClickNamed("leavePrivacyGuide"));
  EXPECT_FALSE(
      sample.probe().WaitFor([](const WidgetTree& t) { return t.Named("PrivacyGuideFrame") == nullptr; }).empty());
  EXPECT_TRUE(sample.world().guard().QuitAll());
}

// ---- feedback

TEST(Feedback, APersonFillsInTheFormAndSendsIt) {
  SampleWindow sample;
  ASSERT_TRUE(sample.Start(VELTOR_SAMPLE_ID_ONE_PAGE));
  ASSERT_FALSE(sample.WaitForPage(kOnePage).empty()) << sample.world().Logs();
  ASSERT_FALSE(sample.probe().WaitFor([](const WidgetTree& t) { return Shown(t, "moreButton"); }).empty());
  ASSERT_TRUE(sample.XClickNamed("moreButton"));
  WidgetTree tree;
  ASSERT_TRUE(XClickWidget(SettledMenuItem(sample, "反馈与投诉", &tree)));
  const std::string feedback = "feedback_page";
  const QString rows = QStringLiteral("#typeList .row");
  ASSERT_TRUE(sample.WaitForElement(rows, 30000)) << "no feedback page";
  ASSERT_TRUE(XClickElement(sample, feedback, QStringLiteral("#typeList .row")));  // 功能异常
  ASSERT_TRUE(sample.WaitWhere(rows, QStringLiteral("location.hash === '#subtype'"), 10000));
  ASSERT_TRUE(XClickElement(sample, feedback, QStringLiteral("#subTypeList .row")));
  ASSERT_TRUE(sample.WaitWhere(rows, QStringLiteral("location.hash === '#form'"), 10000));
  ASSERT_TRUE(XClickElement(sample, feedback, QStringLiteral("#desc")));
  for (const char* key : {"s", "a", "m", "p", "l", "e", "space", "t", "e", "x", "t"}) ASSERT_TRUE(XPressKey(key));
  ASSERT_TRUE(sample.WaitWhere(rows, QStringLiteral("document.getElementById('desc').value === 'sample text'"), 10000));

  // The platform refuses once: the page says so in its own words, never the server's.
  sample.world().server().Rule({{"endpoint", "feedback"}},
                               {{"status", 500}, {"json", {{"errcode", "VZ_SERVER_ERR"}, {"error", "internal failure"}}}},
                               1);
  ASSERT_TRUE(XClickElement(sample, feedback, QStringLiteral("#submit")));
  ASSERT_TRUE(sample.WaitWhere(rows, QStringLiteral("document.getElementById('formError').textContent !== ''"), 30000));
  EXPECT_EQ(sample.EvaluateWhere(rows, QStringLiteral("document.getElementById('formError').textContent")),
            json("提交失败，请稍后重试"));
  // Then it takes the feedback: the page says it was sent.
  ASSERT_TRUE(XClickElement(sample, feedback, QStringLiteral("#submit")));
  ASSERT_TRUE(sample.WaitWhere(rows, QStringLiteral("location.hash === '#success'"), 30000))
      << sample.EvaluateWhere(rows, QStringLiteral("document.getElementById('formError').textContent"));
  sample.Screenshot(QStringLiteral("window-feedback-sent"));
  // Both went to the platform with a good signature; the first was refused by the rule.
  const json sent = sample.world().server().Requests("feedback");
  ASSERT_EQ(sent.size(), 2U) << sent;
  for (const json& entry : sent) {
    EXPECT_EQ(entry.value("verdict", ""), "ok");
    EXPECT_EQ(entry.at("json").value("desc", ""), "sample text");
  }

  // A request whose data is not JSON is answered too.
  ASSERT_EQ(sample.EvaluateWhere(rows, QStringLiteral(
                                           "window.__odd = null; VelTorExecuteCommandAsync({request: JSON.stringify("
                                           "{type: 'custom', command: 'sendFeedback', data: 'not json {'}),"
                                           " onSuccess: t => { window.__odd = t; }, onFailure: () => { window.__odd = 'failure'; }});"
                                           " true")),
            json(true));
  ASSERT_TRUE(sample.WaitWhere(rows, QStringLiteral("window.__odd !== null"), 10000)) << "never answered";
  const json odd = json::parse(sample.EvaluateWhere(rows, QStringLiteral("window.__odd")).get<std::string>(), nullptr, false);
  EXPECT_TRUE(odd.is_object() && odd.value("errcode", "OK") != "OK") << odd;
  EXPECT_TRUE(sample.world().guard().QuitAll());
}

// ---- a page pushed over another

// A part of the screen, quickly (the whole screen takes too long to catch a slide).
QImage Grab(const QRect& rect) {
  return QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
}

TEST(PagePush, ThePageAreaIsNeverBlankWhileTheNewPageSlidesIn) {
  SampleWindow sample;
  ASSERT_TRUE(sample.Start(VELTOR_SAMPLE_ID_TABBED));
  ASSERT_FALSE(sample.WaitForPage(kHome).empty()) << sample.world().Logs();
  ASSERT_TRUE(sample.WaitForElement(QStringLiteral("[data-step=navigateTo]")));
  const WidgetTree before = sample.probe().Tree();
  const QRect bar = before.OfClass("::VelTitleBarWidget")->global;
  const QRect column = before.Named("pageContainer")->global;
  // The bar (its colour says which page it is for) and the top of the page area.
  const QRect looked(bar.left(), bar.top(), bar.width(), column.top() - bar.top() + std::min(column.height(), 200));
  const QRect page_area(0, column.top() - bar.top(), column.width(), looked.height() - (column.top() - bar.top()));
  const QRect bar_area(80, 2, 16, bar.height() - 4);
  ASSERT_GT(DarkPixels(Grab(looked), page_area), 100) << "the home page shows nothing";

  ASSERT_TRUE(XClickElement(sample, kHome, QStringLiteral("[data-step=navigateTo]")));
  // Looks as fast as the display gives them, from the click until the detail page stands in
  // its place (asked of the window only while the page area stands still under the detail
  // page's blue bar). Until the new page has slid over the whole area, every look shows the
  // page it covers: the window never puts a blank area in front. Once it covers the whole
  // area, what it shows is the engine's to paint, which a loaded machine may do a little
  // later; such looks are counted apart and only reported.
  QImage last;
  int still = 0;
  int looks = 0;
  int blank = 0;
  int unpainted = 0;
  bool covered_seen = false;  // the page slid away under the new page's bar
  bool arrived = false;
  for (QDeadlineTimer deadline(8000); !arrived && !deadline.hasExpired(); ++looks) {
    const QImage look = Grab(looked);
    const bool pushed = ColourShare(look, bar_area, QColor(0x12, 0x5a, 0xff)) > 0.9;
    const bool empty = DarkPixels(look, page_area) < 20;
    if (pushed && !empty) covered_seen = true;
    if (empty && (!pushed || !covered_seen)) {
      if (blank++ == 0) look.save(QStringLiteral(VELTOR_SCREENSHOT_DIR "/window-push-blank.png"));
    } else if (empty) {
      ++unpainted;
    }
    still = pushed && look == last ? still + 1 : 0;
    last = look;
    if (still < 20) continue;
    still = 0;
    const WidgetTree tree = sample.probe().Tree();
    const Widget* view = tree.PageView(kDetail);
    arrived = view != nullptr && view->global.topLeft() == column.topLeft();
  }
  ASSERT_TRUE(arrived) << "the detail page did not come";
  EXPECT_TRUE(covered_seen) << "the covered page never showed under the sliding one";
  EXPECT_EQ(blank, 0) << "of " << looks << " looks (" << unpainted << " more after the slide, before the engine painted)";
  EXPECT_TRUE(sample.world().guard().QuitAll());
}

}  // namespace
}  // namespace veltor_test
