// Window messages, the window and tab-bar script APIs, and the host's window commands.
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QMouseEvent>
#include <QStackedLayout>
#include <QTest>
#include <QWindow>

#include "manager/veltor_custom_menu_service.h"
#include "webview/veltor_web_client.h"
#include "widgets/action_sheet_frame.h"
#include "widgets/loading_frame.h"
#include "widgets/modal_manager.h"
#include "widgets/modal_widget.h"
#include "widgets/toast_frame.h"
#include "widgets/vel_title_bar_widget.h"
#include "window_test_env.h"

namespace window_test {
namespace {

// Passed as a message's extraCommand, which picks the handler. Messages without one, such as
// showToast, go to the dialogs instead.
const char kWindow[] = "__postmessage_to_appwindow__";
// Selects the tab bar's operations in the same way; the spelling is the text carried by the
// message, so it must not be tidied up.
const char kTabBar[] = "__tarbar_message__";

// The search takes in all descendants, hidden ones too, and puts every label before every button.
// The order therefore says nothing about the place on screen, and callers should only ask whether
// a text is contained.
QStringList TextsIn(QWidget* widget) {
  QStringList texts;
  for (QLabel* label : widget->findChildren<QLabel*>()) texts << label->text();
  for (QPushButton* button : widget->findChildren<QPushButton*>()) texts << button->text();
  return texts;
}

// The counters are held by shared pointer because the callbacks keep them too, and the answer
// comes later than the call that shows the dialog.
TEST(WindowMessages, ShowModalWithNoArgumentsUsesTheDefaultTextsAndAnswersOnce) {
  ChromeScope scope;
  WindowUnderTest w;
  auto answers = std::make_shared<Answers>();
  // Routed to the window command handler first, which leaves it to the dialog.
  w->OnAppMessage(Message(QStringLiteral("showModal"), Json::object(), answers, QString::fromLatin1(kWindow)));
  // Showing the dialog is not an answer; the caller hears back only when a button is pressed.
  EXPECT_EQ(answers->success, 0);
  auto* dialog = w->modal_manager()->Dialog();
  ASSERT_TRUE(WaitFor([&] { return dialog->isVisible(); }));
  const QStringList texts = TextsIn(dialog);
  for (const char* text : {"标题", "内容", "取消", "确定"}) EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
  dialog->OnConfirmClicked();
  ASSERT_TRUE(WaitFor([&] { return answers->success == 1; }));
  EXPECT_EQ(answers->last.value("confirm", false), true);
  // A second confirm on the same dialog must find no callback left to call, so the sum of both
  // counters stays at 1.
  dialog->OnConfirmClicked();
  EXPECT_EQ(answers->success + answers->fail, 1);
}

// Script arguments come in any JSON type, and a wrong type must act like a missing key. No value
// is converted: the text "true" does not count as a boolean, nor the number 5 as a title.
TEST(WindowMessages, ArgumentsOfAnotherTypeReadAsDefaults) {
  ChromeScope scope;
  WindowUnderTest w;
  w->OnAppMessage(Message(QStringLiteral("showLoading"), Json{{"title", "wait"}}, nullptr));
  ASSERT_TRUE(WaitFor([&] { return w->modal_manager()->Loading()->isVisible(); }));
  w->OnAppMessage(Message(QStringLiteral("hideToast"), Json{{"noConflict", true}}, nullptr));
  EXPECT_TRUE(w->modal_manager()->Loading()->isVisible());
  // A text where a boolean is read: noConflict stays false, so the loading box goes too.
  w->OnAppMessage(Message(QStringLiteral("hideToast"), Json{{"noConflict", "true"}}, nullptr));
  EXPECT_TRUE(WaitFor([&] { return !w->modal_manager()->Loading()->isVisible(); }));
  // Not an object, keys of other types: the dialog's defaults.
  auto answers = std::make_shared<Answers>();
  // An array in place of the argument object leaves every key missing, so the dialog shows its
  // default title again.
  w->OnAppMessage(Message(QStringLiteral("showModal"), Json::array({1, 2}), answers));
  w->OnAppMessage(Message(QStringLiteral("showToast"), Json{{"title", 5}, {"duration", "long"}}, nullptr));
  EXPECT_TRUE(TextsIn(w->modal_manager()->Dialog()).contains(QStringLiteral("标题")));
  EXPECT_EQ(w->modal_manager()->Toast()->TitleLabel()->text(), QString());
}

TEST(WindowMessages, AnEmptyActionSheetShowsNothingAndAnswersNothing) {
  ChromeScope scope;
  WindowUnderTest w;
  // Three ways of having no usable item: an empty list, no list at all, and a list of numbers
  // without a single text.
  for (const Json& params : {Json{{"itemList", Json::array()}}, Json::object(), Json{{"itemList", {1, 2}}}}) {
    auto answers = std::make_shared<Answers>();
    w->OnAppMessage(Message(QStringLiteral("showActionSheet"), params, answers));
    EXPECT_EQ(w->modal_manager()->ActionSheet(), nullptr) << params.dump();
    EXPECT_EQ(answers->success + answers->fail, 0);
  }
  // One entry of another type among texts does not spoil the list; the sheet is still made.
  w->OnAppMessage(Message(QStringLiteral("showActionSheet"), Json{{"itemList", {"a", 3, "b"}}}, nullptr));
  EXPECT_NE(w->modal_manager()->ActionSheet(), nullptr);
}

TEST(WindowMessages, MessagesOutsideTheRunningStateAreDropped) {
  ChromeScope scope;
  // Built directly and not through WindowUnderTest, so Init has not run and the window is not in
  // its running state. The message is dropped without even a failure answer.
  manager::AppWindow window(nullptr);
  auto answers = std::make_shared<Answers>();
  window.OnAppMessage(Message(QStringLiteral("hideHomeButton"), Json::object(), answers, QString::fromLatin1(kWindow)));
  EXPECT_EQ(answers->success + answers->fail, 0);
}

// With two tabs the valid indexes are 0 and 1, so 2, -1 and 9 must answer failure. An unknown
// operation name still answers success, and every call gets exactly one answer.
TEST(WindowMessages, TabBarOperationsAnswerFailureOutOfRangeAndWhenUnavailable) {
  ChromeScope scope;
  WindowUnderTest w(QStringLiteral(R"({"pages":["pages/a","pages/b"],
    "tabBar":{"list":[{"pagePath":"pages/a","text":"A"},{"pagePath":"pages/b","text":"B"}]}})"));
  struct Case {
    const char* api;
    Json params;
    bool ok;
  };
  const Case cases[] = {{"setTabBarBadge", {{"index", 1}, {"text", "3"}}, true},
                        {"setTabBarBadge", {{"index", 2}, {"text", "3"}}, false},
                        {"setTabBarBadge", {{"index", -1}, {"text", "3"}}, false},
                        {"showTabBarRedDot", {{"index", 0}}, true},
                        {"setTabBarItem", {{"index", 9}}, false},
                        {"hideTabBar", Json::object(), true},
                        {"anythingElse", Json::object(), true}};
  // All rows run on the same window in order, so the hidden state left by hideTabBar is still
  // there for the check after the loop.
  for (const Case& c : cases) {
    auto answers = std::make_shared<Answers>();
    w->OnAppMessage(Message(QString::fromLatin1(c.api), c.params, answers, QString::fromLatin1(kTabBar)));
    EXPECT_EQ(answers->success, c.ok ? 1 : 0) << c.api << c.params.dump();
    EXPECT_EQ(answers->fail, c.ok ? 0 : 1) << c.api << c.params.dump();
  }
  EXPECT_TRUE(w->tab_bar_hidden());
  // A custom tab bar has no native operations.
  Service().ParseAppConfig(QStringLiteral(R"({"tabBar":{"custom":true,"list":[{"pagePath":"pages/a"}]}})"));
  auto answers = std::make_shared<Answers>();
  // The window was opened before the new config was parsed, so the refusal shows that the config
  // is consulted at the time of the call.
  w->OnAppMessage(Message(QStringLiteral("showTabBar"), Json::object(), answers, QString::fromLatin1(kTabBar)));
  EXPECT_EQ(answers->fail, 1);
}

// The alert is kept in the options of the shown page, not in the window. A command sent before a
// page exists is answered with success all the same, so the script is not left waiting.
TEST(WindowMessages, WindowCommandsNeedAPageAndAnswerOnce) {
  ChromeScope scope;
  WindowUnderTest w(QStringLiteral(R"({"pages":["pages/a"]})"));
  auto answers = std::make_shared<Answers>();
  w->OnAppMessage(Message(QStringLiteral("enableAlertBeforeUnload"), Json{{"message", "Leave?"}}, answers,
                          QString::fromLatin1(kWindow)));
  EXPECT_EQ(answers->success, 1);  // no page yet: answered, nothing stored
  webview::VelTorWebView* page = w.Show(domain::kPageNormal, QStringLiteral("pages/a"));
  answers = std::make_shared<Answers>();
  w->OnAppMessage(Message(QStringLiteral("enableAlertBeforeUnload"), Json{{"message", "Leave?"}}, answers,
                          QString::fromLatin1(kWindow)));
  EXPECT_EQ(answers->success, 1);
  ASSERT_EQ(page->page_options_.count(QStringLiteral("enableAlertBeforeUnload")), 1U);
  // Back now asks first; the route goes only on confirm.
  QSignalSpy routes(w.get(), qOverload<const QString&, const QString&, const QString&, const QString&, int>(
                                 &manager::AppWindow::WidgetEvent));
  // The 7 must survive the question: it comes back as the fifth argument of the route once the
  // dialog is confirmed.
  w->OnBackButtonClick(7);
  EXPECT_TRUE(routes.isEmpty());
  ASSERT_TRUE(TextsIn(w->modal_manager()->Dialog()).contains(QStringLiteral("Leave?")));
  w->modal_manager()->Dialog()->OnConfirmClicked();
  ASSERT_TRUE(WaitFor([&] { return routes.size() == 1; }));
  EXPECT_EQ(routes.at(0).at(0).toString(), "route_go_back");
  EXPECT_EQ(routes.at(0).at(4).toInt(), 7);
  w->OnAppMessage(Message(QStringLiteral("disableAlertBeforeUnload"), Json::object(), nullptr,
                          QString::fromLatin1(kWindow)));
  // With the alert removed there is no dialog to wait for, so the second route is sent within this
  // call and can be counted at once.
  w->OnBackButtonClick(0);
  EXPECT_EQ(routes.size(), 2);
}

// Raising and routing are decided apart. Flag 1 suppresses only the raise, and a page path equal
// to the current page suppresses only the relaunch.
TEST(WindowMessages, ShowAppletRaisesAndRelaunchesOnlyToAnotherPage) {
  ChromeScope scope;
  WindowUnderTest w(QStringLiteral(R"({"pages":["pages/a","pages/b"]})"));
  w.Show(domain::kPageNormal, QStringLiteral("pages/a"));
  QSignalSpy routes(w.get(), qOverload<const QString&, const QString&, const QString&, const QString&, int>(
                                 &manager::AppWindow::WidgetEvent));
  w->showMinimized();
  // Flag 1 keeps a minimised window down, and still routes.
  w->ShowApplet({{"flags", 1}, {"params", {{"page_path", "pages/b"}, {"start_params", "q=1"}}}});
  EXPECT_TRUE(w->isMinimized());
  ASSERT_EQ(routes.size(), 1);
  EXPECT_EQ(routes.at(0).at(0).toString(), "reLaunch");
  EXPECT_EQ(routes.at(0).at(1).toString(), "pages/b");
  EXPECT_EQ(routes.at(0).at(2).toString(), "q=1");
  // No flags are given, so the window comes back up; pages/a is already shown, so the route count
  // stays at 1.
  w->ShowApplet({{"params", {{"page_path", "pages/a"}}}});
  EXPECT_FALSE(w->isMinimized());
  EXPECT_EQ(routes.size(), 1);
  // Data of any type is taken as defaults.
  w->ShowApplet(Json::array({1}));
  // The flag is a text and the params are no object, so neither is used and no route is sent.
  w->ShowApplet({{"flags", "1"}, {"params", "pages/b"}});
  EXPECT_EQ(routes.size(), 1);
}

TEST(WindowMessages, CustomInfoAnswersWithTheWindowGeometry) {
  ChromeScope scope;
  WindowUnderTest w;
  w->resize(500, 600);
  const std::size_t mark = Link().received().size();
  w->OnCustomInfo({{"callback_id", 42}, {"custom_type", 0}});
  // A request with custom_type 1 gets no reply. It is sent before the wait, so the count of one at
  // the end covers both requests.
  w->OnCustomInfo({{"callback_id", 43}, {"custom_type", 1}});
  const Json sent = WaitSent(mark, "custom_info");
  ASSERT_FALSE(sent.is_null());
  const Json data = sent.at("data");
  EXPECT_EQ(data.at("callback_id"), 42);
  EXPECT_EQ(data.at("width"), 500);
  EXPECT_EQ(data.at("height"), 600);
  EXPECT_TRUE(data.contains("x") && data.contains("y"));
  EXPECT_EQ(SentSince(mark, "custom_info").size(), 1U);
}

// The second value of the item decides where the click goes: "1" sends it to the page as a service
// event, while "0" or a missing value sends it to the host.
TEST(WindowMessages, HostMenuItemsGoToThePageOrToTheHost) {
  ChromeScope scope;
  WindowUnderTest w(QStringLiteral(R"({"pages":["pages/a"]})"));
  w.Show(domain::kPageNormal, QStringLiteral("pages/a"));
  QSignalSpy service(w.get(), &manager::AppWindow::CallServiceSubscribeHandler);
  const std::size_t mark = Link().received().size();
  // The quote inside the id checks that the JSON is built with escaping; pasted into a text as it
  // stands, it would break the parse below.
  w->OnSubWidgetNotify(domain::kMenuItemClicked, QVariantList{QStringLiteral("m\"1"), QStringLiteral("1")});
  ASSERT_EQ(service.size(), 1);
  EXPECT_EQ(service.at(0).at(0).toString(), "onMenuButtonList");
  EXPECT_EQ(Json::parse(service.at(0).at(1).toString().toStdString()), (Json{{"menuId", "m\"1"}}));
  w->OnSubWidgetNotify(domain::kMenuItemClicked, QVariantList{QStringLiteral("h2"), QStringLiteral("0")});
  w->OnSubWidgetNotify(domain::kMenuItemClicked, QVariantList{QStringLiteral("h3")});  // short: to the host
  // Even a notification with no data at all reaches the host, which makes the third note of the
  // count below.
  w->OnSubWidgetNotify(domain::kMenuItemClicked, QVariant());
  ASSERT_TRUE(WaitFor([&] { return ProxyNotes(mark, "more_custom_menu_click").size() == 3; }));
  const std::vector<Json> notes = ProxyNotes(mark, "more_custom_menu_click");
  EXPECT_EQ(notes.at(0), (Json{{"menuId", "h2"}}));
  EXPECT_EQ(notes.at(1), (Json{{"menuId", "h3"}}));
  EXPECT_EQ(service.size(), 1);
}

TEST(WindowMessages, ThePlatformRefusalOfAMoveFallsBackToMovingTheWindow) {
  ChromeScope scope;
  WindowUnderTest w;
  w->move(100, 100);
  const QPoint start = w->pos();
  // The press sets the point from which the drag is measured; the move to (230, 25) is then a
  // distance of (30, 20).
  QTest::mousePress(w.get(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 5));
  // A move event names no changed button but lists the left one as held, which is what marks it as
  // a drag. It is built by hand and sent directly, so the window handles it before sendEvent
  // returns.
  QMouseEvent move(QEvent::MouseMove, QPointF(230, 25), w->mapToGlobal(QPoint(230, 25)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w.get(), &move);
  QTest::mouseRelease(w.get(), Qt::LeftButton, Qt::NoModifier, QPoint(230, 25));
  // On a platform without system moves the window follows the pointer itself.
  if (w->windowHandle() == nullptr || !w->windowHandle()->startSystemMove()) {
    EXPECT_EQ(w->pos(), start + QPoint(30, 20));
  }
}

// The bundle path is cut back to the folder ending in .app, and a path without such a folder comes
// back unchanged. In the second half, tablet mode turns off both the native styling and native
// resizing, even though the applet itself asks to be resizable.
TEST(WindowShell, BundlePathAndTheFramelessWindow) {
  EXPECT_EQ(manager::AppWindow::BundlePathOf(QStringLiteral("/opt/VelTor.app/Contents/MacOS")),
            QStringLiteral("/opt/VelTor.app"));
  EXPECT_EQ(manager::AppWindow::BundlePathOf(QStringLiteral("/usr/lib/veltor/bin")), QStringLiteral("/usr/lib/veltor/bin"));
  ChromeScope scope;
  WindowUnderTest w(QStringLiteral(R"({"resizable":true})"));
  EXPECT_TRUE(w->native_styled());
  EXPECT_TRUE(w->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(w->native_resizable());
  // Square corners: no shape cuts the corners away (what shows through is black without a
  // compositor).
  EXPECT_TRUE(w->mask().isEmpty());
  EXPECT_FALSE(w->testAttribute(Qt::WA_TranslucentBackground));
  ChromeScope tablet(Json{{"view_mode", "tablet"}});
  WindowUnderTest plain(QStringLiteral(R"({"resizable":true})"));
  EXPECT_FALSE(plain->native_styled());
  EXPECT_FALSE(plain->native_resizable());
}

}  // namespace
}  // namespace window_test
