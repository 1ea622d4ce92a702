// Text from an applet, the server or the host shows exactly as given wherever the chrome
// shows it: one hostile text through every entry point.
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "chrome_test_env.h"
#include "widgets/action_sheet_frame.h"
#include "widgets/authorize_info_widget.h"
#include "widgets/authorize_widget.h"
#include "widgets/loading_frame.h"
#include "widgets/loading_page.h"
#include "widgets/modal_params.h"
#include "widgets/modal_widget.h"
#include "widgets/tab_bar_item_widget.h"
#include "widgets/toast_frame.h"
#include "widgets/vel_navigation_bar_widget.h"
#include "widgets/vel_title_bar_widget.h"
#include "widgets/vel_tor_vc_about.h"
#include "widgets/vel_tor_vc_menu.h"
#include "widgets/vel_tor_vc_menu_button.h"
#include "widgets/veltor_faile_widget.h"

namespace {

using namespace com::quandrel::veltor::widgets;
using Json = nlohmann::json;
using veltor_test::ChromeScope;

// Carries both kinds of trouble at once: tags that Qt would take for rich text, with an image that
// points at a local file, and a single "&" that a button would take for a shortcut mark.
const QString kHostile = "<b>x</b><img src=\"file:///etc/hosts\">&y";

// A label shows the text literally when it takes it as plain text.
void ExpectLiteral(const QLabel* label, const QString& expected, const char* where) {
  // ASSERT_NE leaves just this helper when the widget is missing; the calling test goes on with
  // its next check, and `where` tells which one failed.
  ASSERT_NE(label, nullptr) << where;
  // QLabel guesses the format by default and turns markup into rich text, while text() returns the
  // raw string either way. Comparing the text alone would therefore pass for a label that renders
  // the tags.
  EXPECT_EQ(label->textFormat(), Qt::PlainText) << where;
  EXPECT_EQ(label->text(), expected) << where;
}

// A button shows "&" as itself only when it is doubled.
void ExpectLiteral(const QPushButton* button, const QString& expected, const char* where) {
  ASSERT_NE(button, nullptr) << where;
  // replace() changes the string in place, hence the copy. For kHostile the trailing "&y" is
  // expected back as "&&y".
  EXPECT_EQ(button->text(), QString(expected).replace("&", "&&")) << where;
}

TEST(PlainText, BarsPagesAndMenu) {
  ChromeScope scope;
  auto& service = veltor_test::Service();
  // Set before the widgets are built: the menu and its about page further down get no text from
  // the test and are expected to show these two values.
  service.applet_.name = kHostile;
  service.applet_.coreDescription = kHostile;
  QWidget window;
  // The bars shorten a title that does not fit, so everything here is 2000 px wide and the full
  // text can be compared.
  window.resize(2000, 600);

  VelTitleBarWidget bar(&window);
  bar.resize(2000, 44);
  bar.SetPageStyle(nullptr, com::quandrel::veltor::webview::VelTorWebView::kNaviNone);
  bar.SetTitle(kHostile);
  ExpectLiteral(bar.TitleLabel(), kHostile, "title bar");

  VelNavigationBarWidget navigation(nullptr);
  navigation.resize(2000, 44);
  navigation.SetPageStyle(com::quandrel::veltor::webview::VelTorWebView::kNaviNone);
  navigation.SetTitle(kHostile);
  ExpectLiteral(navigation.TitleLabel(), kHostile, "navigation bar");

  TabBarItemWidget tab(kHostile, "p", "", "", "", "", nullptr);
  ExpectLiteral(tab.TextLabel(), kHostile, "tab text");
  tab.SetBadge("&1");
  ExpectLiteral(tab.Badge(), "&1", "tab badge");

  VelTorVcMenuButton item(nullptr);
  item.SetText("a&b <i>c</i>");
  ExpectLiteral(item.Caption(), "a&b <i>c</i>", "menu item");
  VelTorVcMenu menu(&window);
  ExpectLiteral(menu.findChild<QLabel*>("menuTitle"), kHostile, "menu name");
  ExpectLiteral(menu.findChild<QLabel*>("menuDesc"), kHostile, "menu description");
  // The search starts at About() because the menu has a "menuTitle" too.
  ExpectLiteral(menu.About()->findChild<QLabel*>("menuTitle"), kHostile, "about name");
  ExpectLiteral(menu.About()->findChild<QLabel*>("aboutDesc"), kHostile, "about description");

  const com::quandrel::veltor::util::ErrorCode record{"NO_SUCH_ROW", kHostile, kHostile, "1"};
  VeltorFaileWidget failure(nullptr, record);
  // The labels are told apart by position alone, so a label added ahead of these two shifts both
  // checks.
  const auto labels = failure.findChildren<QLabel*>();
  ExpectLiteral(labels[0], kHostile, "failure title");
  EXPECT_EQ(labels[1]->textFormat(), Qt::PlainText);

  // The loading page shows the name elided to the room it has: here room enough.
  LoadingPage loading(nullptr);
  loading.resize(2000, 600);
  loading.show();
  loading.SetTitle(kHostile);
  // Delivers queued events, such as layout requests, at once; the label is read right after, with
  // no event loop running in between.
  QCoreApplication::sendPostedEvents();
  ExpectLiteral(loading.findChild<QLabel*>("title"), kHostile, "loading page");
}

TEST(PlainText, DialogsToastsAndSheets) {
  ChromeScope scope;
  veltor_test::Service().applet_.name = kHostile;
  QWidget layer;
  layer.resize(2000, 1200);

  modal::ModalWidget dialog(&layer);
  ModalParams params;
  params.title = kHostile;
  params.content = kHostile;
  params.cancelText = kHostile;
  params.confirmText = kHostile;
  dialog.SetParams(params);
  // Title first, content second: the indexes below follow the order of the dialog's children.
  const auto labels = dialog.findChildren<QLabel*>();
  ExpectLiteral(labels.at(0), kHostile, "dialog title");
  ExpectLiteral(labels.at(1), kHostile, "dialog content");
  ExpectLiteral(dialog.findChild<QPushButton*>("ModalDialogLeftButton"), kHostile, "dialog cancel");
  ExpectLiteral(dialog.findChild<QPushButton*>("ModalDialogRightButton"), kHostile, "dialog confirm");

  modal::ToastFrame toast(&layer);
  ToastParams toast_params;
  toast_params.title = "<b>x</b>";
  toast.SetParams(toast_params);
  ExpectLiteral(toast.TitleLabel(), "<b>x</b>", "toast");

  modal::LoadingFrame loading(&layer);
  LoadingParams loading_params;
  loading_params.title = "<i>y</i>";
  loading.SetTitle(loading_params);
  ExpectLiteral(loading.TitleLabel(), "<i>y</i>", "loading box");

  modal::ActionSheetFrame sheet(&layer);
  ActionSheetParams sheet_params;
  sheet_params.itemList = QStringList{kHostile};
  sheet.SetParams(std::move(sheet_params));
  ExpectLiteral(sheet.findChild<QPushButton*>("actionSheetButton"), kHostile, "action sheet item");

  modal::AuthorizeWidget authorize(&layer);
  // The JSON holds the title and the reason but no name; the name label is checked against the
  // applet name set on the service at the top.
  authorize.Init(AuthorizeRequest{}, Json{{"authorize_title", kHostile.toStdString()},
                                          {"authorize_message", kHostile.toStdString()}},
                 nullptr, nullptr);
  ExpectLiteral(authorize.findChild<QLabel*>("authorizeAppletName"), kHostile + QString::fromUtf8(" 申请"),
                "authorisation applet name");
  ExpectLiteral(authorize.findChild<QLabel*>("authorizeTitle"), kHostile, "authorisation title");
  ExpectLiteral(authorize.findChild<QLabel*>("authorizeDescription"), kHostile, "authorisation reason");

  modal::AuthorizeInfoWidget info(&layer);
  info.Init(Json{{"custom_auth_title", kHostile.toStdString()}, {"authorize_type", kHostile.toStdString()}}, nullptr,
            nullptr);
  ExpectLiteral(info.findChild<QLabel*>("agreementTitle"), kHostile, "info page title");
  // This label may hold HTML, so the rule differs: the text has to be in it escaped, with "<b>" as
  // "&lt;b&gt;".
  const QString text = info.findChild<QLabel*>("agreementDescription")->text();
  EXPECT_TRUE(text.contains(kHostile.toHtmlEscaped()));
  // Rules out a raw copy of the text next to the escaped one.
  EXPECT_FALSE(text.contains("<img"));
}

}  // namespace
