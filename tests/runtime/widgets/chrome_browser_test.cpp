// The chrome with real browser views on the runtime's profile (xvfb): the modal layer over
// an engine view (clicks and dimming), the feedback and privacy-guide pages, the title bar
// and the page column with page views, and the more-menu's feedback item.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>

#include "app/path_util.h"
#include "chrome_test_env.h"
#include "engine/engine_bootstrap.h"
#include "engine/engine_profile.h"
#include "engine_test_run.h"
#include "fixture_http_server.h"
#include "log_capture.h"
#include "webview/url_schemes.h"
#include "webview/veltor_web_client.h"
#include "webview/veltor_web_view.h"
#include "widgets/elided_label.h"
#include "widgets/modal_manager.h"
#include "widgets/modal_widget.h"
#include "widgets/page_unloader.h"
#include "widgets/vel_page_widget.h"
#include "widgets/vel_title_bar_widget.h"
#include "widgets/vel_tor_vc_menu.h"
#include "widgets/vel_tor_vc_menu_button.h"
#include "widgets/veltor_feedback_widget.h"
#include "widgets/veltor_privacy_guide_widget.h"

namespace webview = com::quandrel::veltor::webview;

namespace {

using namespace com::quandrel::veltor::widgets;
using com::quandrel::veltor::domain::PageModel;
using Json = nlohmann::json;
using veltor_test::ChromeScope;
using veltor_test::WaitFor;

// Upper limit in milliseconds for waits that depend on the browser engine, twice WaitFor's
// default. WaitFor returns as soon as its condition holds, so the long limit costs time only when
// something fails.
constexpr int kWaitMs = 60000;

// Turns the engine's asynchronous script call into a blocking one: the callback runs while WaitFor
// spins the event loop. If no answer comes in time the result stays an invalid QVariant, which
// reads as 0 through toInt() and as an empty text through toString().
QVariant RunScript(QWebEnginePage* page, const QString& script) {
  QVariant result;
  bool done = false;
  page->runJavaScript(script, [&](const QVariant& value) {
    result = value;
    done = true;
  });
  WaitFor([&] { return done; }, kWaitMs);
  return result;
}

// Takes the page's title as the sign that it has loaded. The title must therefore differ from the
// one the page had before, or the wait ends at once.
bool Loaded(QWebEnginePage* page, const QString& title) {
  return WaitFor([&] { return page->title() == title; }, kWaitMs);
}

// ---- the modal layer over an engine view

constexpr char kCounterPage[] =
    "<html><head><title>counter</title></head><body style='margin:0;background:#ffffff'>"
    "<script>window.clicks = 0; document.addEventListener('mousedown', function () { window.clicks++; });"
    "</script></body></html>";

// Puts a real engine view and a modal manager into one top-level window, so that a click sent to
// the window shows which of the two gets it. The page counts its own mouse presses, and the tests
// read that count back.
class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.resize(600, 500);
    view_ = new QWebEngineView(&window_);
    view_->setPage(new QWebEnginePage(webview::EngineProfile::Get(), view_));
    // The view starts 40 pixels down, so the window point (20, 60) is the page point (20, 20).
    view_->setGeometry(0, 40, 600, 460);
    manager_ = new ModalManager(&window_);
    manager_->SetAnchorWidget(view_);
    window_.show();
    // ClickWindow and the screen shot need the native window to exist and be on screen, so nothing
    // goes on before it is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    // The base address gives the inline page an http origin; nothing is fetched from it.
    view_->setHtml(QString::fromLatin1(kCounterPage), QUrl("http://127.0.0.1/"));
    ASSERT_TRUE(Loaded(view_->page(), "counter"));
  }
  int Clicks() { return RunScript(view_->page(), "window.clicks").toInt(); }
  // A real click at a point of the window, routed by the window system to what lies there.
  void ClickWindow(const QPoint& at) { QTest::mouseClick(window_.windowHandle(), Qt::LeftButton, {}, at); }

  // Declared before the window, so it is destroyed after it: the widgets go away while the test's
  // settings are still in force.
  ChromeScope scope_;
  QWidget window_;
  // A child of window_, which deletes it.
  QWebEngineView* view_ = nullptr;
  ModalManager* manager_ = nullptr;
};

// Clicks the same window point under a dialog and beside a toast, and compares what the page
// counted. Since a swallowed click leaves no trace, each one is followed by a click that must
// arrive, and the exact count then tells whether the earlier one leaked through.
TEST_F(OverlayTest, TheMaskSwallowsClicksOnlyWhereItDims) {
  // Records each change of the layer's visibility with its new state. The test later waits on the
  // number of records and on the last state.
  QSignalSpy visible(manager_, &ModalManager::ModalVisible);
  ModalParams dialog;
  dialog.title = "dimmed";
  manager_->ShowModal(std::move(dialog));
  ASSERT_TRUE(WaitFor([&] { return visible.size() == 1; }));
  EXPECT_EQ(manager_->MaskLevel(), 0.9);
  // Inside the engine view but clear of the dialog, so the mask is what covers it.
  const QPoint beside_the_dialog(20, 60);
  ClickWindow(beside_the_dialog);  // lands on the dimmed mask

  // A screen shot shows the page dimmed under the layer: white under grey at 0.9 (taken
  // once the window system has the painted frame).
  const int expected = qRound(255 * 0.1 + 86 * 0.9);
  QColor dimmed;
  const bool seen = WaitFor(
      [&] {
        dimmed = window_.screen()->grabWindow(window_.winId()).toImage().pixelColor(beside_the_dialog);
        return std::abs(dimmed.red() - expected) <= 4 && std::abs(dimmed.green() - expected) <= 4 &&
               std::abs(dimmed.blue() - expected) <= 4;
      },
      10000);
  EXPECT_TRUE(seen) << "pixel " << dimmed.name().toStdString() << ", expected grey " << expected;

  // Ends the dialog before the toast is asked for, so that the mask level read below is the
  // toast's.
  manager_->OnModalResult(true);
  ToastParams toast;
  toast.duration = -1;
  manager_->ShowToast(toast);
  EXPECT_EQ(manager_->MaskLevel(), 0.0);
  // With no mask the layer shrinks to the toast's own 120 by 120 square, which leaves the rest of
  // the window to the page.
  EXPECT_EQ(manager_->geometry().size(), QSize(120, 120));
  ClickWindow(beside_the_dialog);  // beside an unmasked toast: reaches the page
  // Two clicks have been made at this point by now. Waiting for at least one, not for exactly one,
  // lets the check below report a leaked dialog click as 2.
  ASSERT_TRUE(WaitFor([&] { return Clicks() >= 1; }, kWaitMs));
  // The click under the dialog never reached the page: events arrive in order.
  EXPECT_EQ(Clicks(), 1);
  // Inside the toast the page gets nothing, once the layer is back: closing the dialog hid it
  // and the toast shows it again a moment later.
  ASSERT_TRUE(WaitFor([&] { return visible.size() >= 3 && visible.last().at(0).toBool() && manager_->isVisible(); }, kWaitMs));
  // This click should be swallowed, and the next one marks the end of the wait. If the toast let
  // the first through, the count would come to 3 instead of 2.
  ClickWindow(manager_->geometry().center());
  ClickWindow(beside_the_dialog);
  ASSERT_TRUE(WaitFor([&] { return Clicks() >= 2; }, kWaitMs));
  EXPECT_EQ(Clicks(), 2);
}

// ---- feedback page

class Unloads : public PageUnloader {
 public:
  // Stands in for the real unloader: it notes the view and marks it unloaded. Taking the view off
  // its parent keeps it from being deleted together with the page that hands it over.
  void UnloadPage(webview::VelTorWebView* view) override {
    views.push_back(view);
    view->unloaded_ = true;
    view->setParent(nullptr);
  }
  std::vector<webview::VelTorWebView*> views;
};

// Drives the back button through both of its meanings: with history behind it the engine goes one
// page back and no signal is sent, and at the first page the widget emits OnBackButtonClick. It
// then checks the layout and what the destructor hands over.
TEST(FeedbackPage, HostPageBackWalksHistoryThenLeaves) {
  FixtureHttpServer server;
  // The link is a block 400 pixels high and as wide as the page, so the click at (100, 100) hits
  // it whatever the font.
  server.AddPage("/one.html",
                 "<html><head><title>Page One</title></head><body style='margin:0'>"
                 "<a href='two.html' style='display:block;width:100%;height:400px'>next</a></body></html>");
  server.AddPage("/two.html", "<html><head><title>Page Two</title></head><body>two</body></html>");
  // This setting puts the fixture's page in place of the built-in feedback page.
  ChromeScope scope(Json{{"custom_feedback_page", server.Url("/one.html").toStdString()}});
  QWidget window;
  window.resize(500, 600);
  auto* page = new VeltorFeedbackWidget(&window);
  page->resize(500, 600);
  window.show();
  webview::VelTorWebView* view = page->WebView();
  EXPECT_EQ(view->page_model_->kind, com::quandrel::veltor::domain::kPageBuiltIn);
  ElidedLabel* title = page->findChild<ElidedLabel*>("feedbackPageTitle");
  ASSERT_NE(title, nullptr);
  ASSERT_TRUE(WaitFor([&] { return title->FullText() == "Page One"; }, kWaitMs));
  // The user follows the link (a script-made step would be skipped by the engine's back).
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The event goes to the native window, so the point inside the view is first converted to window
  // coordinates.
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, view->mapTo(&window, QPoint(100, 100)));
  ASSERT_TRUE(WaitFor([&] { return title->FullText() == "Page Two"; }, kWaitMs));
  // The title and the history are waited for separately, because a new title does not prove that
  // the back step is already available.
  ASSERT_TRUE(WaitFor([&] { return page->CanGoBack(); }, kWaitMs));

  QSignalSpy leave(page, &VeltorFeedbackWidget::OnBackButtonClick);
  auto* back = page->findChild<QPushButton*>("feedbackBackButton");
  QTest::mouseClick(back, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return title->FullText() == "Page One"; }, kWaitMs));
  EXPECT_EQ(leave.size(), 0);
  // The second press must find the history used up, otherwise it could be taken as another step
  // back and no signal would come.
  ASSERT_TRUE(WaitFor([&] { return !page->CanGoBack(); }, kWaitMs));
  QTest::mouseClick(back, Qt::LeftButton);
  EXPECT_EQ(leave.size(), 1);

  // Resizing keeps the view filling its container.
  page->resize(640, 480);
  EXPECT_EQ(view->size(), page->findChild<QWidget*>("container")->size());

  Unloads unloads;
  // Must be in place before the page is deleted, since the destructor passes its view to the
  // installed unloader. It is taken out again right after, before the local object goes out of
  // scope.
  PageUnloader::Install(&unloads);
  LogCapture log;
  delete page;
  PageUnloader::Install(nullptr);
  EXPECT_TRUE(log.Contains("default|~VeltorFeedbackWidget"));
  // The view was handed over once, and it is the same one the page showed.
  EXPECT_EQ(unloads.views, std::vector<webview::VelTorWebView*>{view});
}

// Loads the feedback page that ships with the runtime and checks both sides of the link: the
// language data set inside the page, and the page's titles carried out to the bar.
TEST(FeedbackPage, BuiltInPageGetsTheLanguage) {
  ChromeScope scope;
  // Checked first, so that a missing resource fails here at once and not as a long wait for a
  // title.
  ASSERT_TRUE(QFile::exists(com::quandrel::veltor::util::PathUtil::ResourcesDir(
      "scripts/__veltor_scripts__/feedback_page/index.html")));
  EXPECT_TRUE(VeltorFeedbackWidget::Address().startsWith("file:///"));
  QWidget window;
  window.resize(500, 600);
  auto* page = new VeltorFeedbackWidget(&window);
  page->resize(500, 600);
  window.show();
  QWebEnginePage* client = page->WebView()->client();
  ElidedLabel* title = page->findChild<ElidedLabel*>("feedbackPageTitle");
  ASSERT_NE(title, nullptr);
  ASSERT_TRUE(WaitFor([&] { return title->FullText() == QString::fromUtf8("反馈与投诉"); }, kWaitMs));
  // The language variable is polled on its own, as the title alone does not show that it has been
  // set.
  ASSERT_TRUE(WaitFor([&] { return RunScript(client, "window.__veltor_language__").toString() == "zh_CN"; }, kWaitMs));
  EXPECT_EQ(RunScript(client, "window.__veltor_language_data__.mainTypeName.complaint").toString(),
            QString::fromUtf8("投诉"));
  EXPECT_EQ(RunScript(client, "typeof window.__velchor_set_language__").toString(), "function");
  EXPECT_EQ(RunScript(client, "location.protocol + '//' + location.host").toString(), "velapp://local");
  EXPECT_EQ(RunScript(client, "document.querySelectorAll('#typeList .row').length").toInt(), 3);
  // The page's own screens move the bar's title along.
  RunScript(client, "location.hash = '#detail'");
  EXPECT_TRUE(WaitFor([&] { return title->FullText() == QString::fromUtf8("详情"); }, kWaitMs));
  delete page;
}

// The built-in page reads the runtime's answers as the platform gives them: "OK" is success;
// a refusal shows the page's own words, or the runtime's own translated ones for a picture,
// never the server's raw text.
TEST(FeedbackPage, ReadsTheAnswersAndSpeaksItsOwnLanguage) {
  ChromeScope scope;
  QWidget window;
  window.resize(500, 600);
  auto* page = new VeltorFeedbackWidget(&window);
  page->resize(500, 600);
  window.show();
  QWebEnginePage* client = page->WebView()->client();
  // The page must be loaded before the script below replaces its command function, since a
  // document that loads later would start with fresh globals.
  ASSERT_TRUE(WaitFor([&] { return RunScript(client, "window.__veltor_language__").toString() == "zh_CN"; }, kWaitMs));
  // The runtime stands in: each command answers from its own list, in order.
  RunScript(client,
            "window.__answers = {}; window.VelTorExecuteCommandAsync = function (q) {"
            " const r = JSON.parse(q.request); const a = (window.__answers[r.command] || []).shift();"
            " setTimeout(() => q.onSuccess(JSON.stringify(a)), 0); }; location.hash = '#form'; true");
  // One click on the form: the command it should send, the answer it gets, and the state of the
  // form afterwards.
  struct Step {
    const char* command;
    Json answer;
    const char* error;  // what the form says afterwards
    int images;         // pictures shown afterwards
  };
  // The order matters, because the steps share one form. The first adds a picture, and the three
  // refusals after it must leave that picture in place, so the count stays at 1.
  const Step steps[] = {
      {"selectFeedbackImage",
       {{"errcode", "OK"}, {"error", ""}, {"data", {{"path", "netdisk/files/f1"}, {"file_path", "velfile://pic.png"}}}},
       "", 1},
      {"selectFeedbackImage", {{"errcode", "VZ_SERVER_ERR"}, {"error", "upload refused"}}, "图片上传失败", 1},
      {"selectFeedbackImage", {{"errcode", "VZ_SIZE_ERROR"}, {"error", "图片大小不能超过10MB"}}, "图片大小不能超过10MB", 1},
      {"sendFeedback", {{"errcode", "VZ_SERVER_ERR"}, {"error", "internal failure"}}, "提交失败，请稍后重试", 1},
  };
  // Filled in before the loop, so that the submit step has a description to send.
  RunScript(client, "document.getElementById('desc').value = '一段足够长的问题描述文字'; true");
  for (const Step& step : steps) {
    SCOPED_TRACE(step.answer.dump());
    const QString button = QString::fromLatin1(step.command) == "sendFeedback" ? "submit" : "addImage";
    // The error text is set to a marker before the click, so a match proves that the page wrote it
    // afterwards. Without the marker the first step, which expects an empty text, could pass
    // before the answer came. The three values are put in by one arg() call, so a percent sign
    // inside the JSON is not taken for a placeholder.
    RunScript(client, QString("window.__done = false; window.__answers['%1'] = [%2];"
                              " document.getElementById('formError').textContent = 'waiting';"
                              " document.getElementById('%3').click(); true")
                          .arg(step.command, QString::fromStdString(step.answer.dump()), button));
    const auto said = [&] { return RunScript(client, "document.getElementById('formError').textContent").toString(); };
    ASSERT_TRUE(WaitFor([&] { return said() == QString::fromUtf8(step.error); }, kWaitMs)) << said().toStdString();
    EXPECT_EQ(RunScript(client, "document.querySelectorAll('#images img').length").toInt(), step.images);
  }
  // The picture is shown from the answer's file_path, not from its path.
  EXPECT_EQ(RunScript(client, "document.querySelector('#images img').getAttribute('src')").toString(), "velfile://pic.png");
  // The same button after a refusal: an accepted answer now moves the page on to its success
  // screen.
  RunScript(client, "window.__answers.sendFeedback = [{errcode: 'OK', error: '', data: {id: 'f1'}}];"
                    " document.getElementById('submit').click(); true");
  EXPECT_TRUE(WaitFor([&] { return RunScript(client, "location.hash").toString() == "#success"; }, kWaitMs));
  delete page;
}

// ---- privacy-guide page

TEST(PrivacyGuidePage, StoredGuideOrTheHostsDocument) {
  ChromeScope scope;
  // The stored guide has to be on disk before the widget is made, as the widget loads its page
  // from there when it gets no address.
  QFile guide(com::quandrel::veltor::util::PathUtil::MakeAppletCodeDir() + "/privacy_guide_page.html");
  ASSERT_TRUE(guide.open(QIODevice::WriteOnly));
  guide.write("<html><head><title>Stored guide</title></head><body>guide</body></html>");
  guide.close();
  QWidget window;
  window.resize(500, 600);
  // An empty address selects the stored guide. The second widget below gets an address and shows
  // that document, although the stored file is still there.
  auto* page = new VeltorPrivacyGuideWidget(&window, QString());
  page->resize(500, 600);
  window.show();
  ASSERT_TRUE(WaitFor([&] { return page->TitleLabel()->FullText() == "Stored guide"; }, kWaitMs));
  QSignalSpy back(page, &VeltorPrivacyGuideWidget::OnBackButtonClick);
  QTest::mouseClick(page->findChild<QPushButton*>("leavePrivacyGuide"), Qt::LeftButton);
  EXPECT_EQ(back.size(), 1);
  // The view reaches from the top of its container to the bottom of the page: with a container at
  // y = 50, for example, it would be 550 high.
  EXPECT_EQ(page->WebView()->height(), 600 - page->WebView()->parentWidget()->y());
  LogCapture log;
  delete page;
  EXPECT_TRUE(log.Contains("default|~VeltorPrivacyGuideWidget"));

  FixtureHttpServer server;
  server.AddPage("/doc.html", "<html><head><title>Host document</title></head><body>doc</body></html>");
  // Made after the window and the server, so it is destroyed before both: it leaves its parent by
  // itself and its server outlives it.
  VeltorPrivacyGuideWidget hosted(&window, server.Url("/doc.html"));
  ASSERT_TRUE(WaitFor([&] { return hosted.TitleLabel()->FullText() == "Host document"; }, kWaitMs));
}

// ---- bars and columns with page views

webview::VelTorWebView* BlankView(QWidget* parent, com::quandrel::veltor::domain::PageType kind, const QString& path) {
  // Each view gets an id of its own. The path is a page route for a normal page and a web address
  // for a kPageWebView one, and the parent owns the result.
  const PageModel model(com::quandrel::veltor::domain::NextViewId(), path, QString(), QString(), QString(), kind);
  return new webview::VelTorWebView(parent, model, 300, 200);
}

// Follows the bar's visibility as one page gains an embedded web page, with the custom navigation
// style set for the whole app.
TEST(TitleBarWithViews, CustomStyleShowsTheBarOnlyOverAnEmbeddedWebPage) {
  ChromeScope scope;
  // The style has to be parsed before SetPageStyle is called, which takes it into account; 0 means
  // the configuration was accepted.
  ASSERT_EQ(veltor_test::Service().ParseAppConfig(R"({"window": {"navigationStyle": "custom"}})"), 0);
  QWidget window;
  window.resize(800, 600);
  auto* bar = new VelTitleBarWidget(&window);
  window.show();
  webview::VelTorWebView* page = BlankView(&window, com::quandrel::veltor::domain::kPageNormal, "pages/index");
  bar->SetPageStyle(page, webview::VelTorWebView::kNaviNone);
  EXPECT_FALSE(bar->isVisible());
  webview::VelTorWebView* embedded = BlankView(&window, com::quandrel::veltor::domain::kPageWebView, "about:blank");
  // Links the two views by hand. The next call has the same arguments as the first, so this link
  // alone turns the bar visible.
  page->h5_webview_ = embedded;
  bar->SetPageStyle(page, webview::VelTorWebView::kNaviNone);
  EXPECT_TRUE(bar->isVisible());
  // Applies the app's style without regard to the page, so the bar is hidden again although the
  // embedded view is still linked.
  bar->ApplyNavigationStyle();
  EXPECT_FALSE(bar->isVisible());
  // Unlinked before the window deletes both views, so the page does not go into teardown holding a
  // pointer to the other.
  page->h5_webview_ = nullptr;
}

// Walks the order in which a title is chosen: the given text, then the one the view remembers,
// then the page's configured title or, without one, the applet's name. Colours go from the view's
// own value to the app's.
TEST(TitleBarWithViews, TitlesAndColoursThePageRemembers) {
  ChromeScope scope;
  veltor_test::Service().applet_.name = "Shop";
  ASSERT_EQ(veltor_test::Service().ParseAppConfig(
                R"({"window": {"navigationBarBackgroundColor": "#101010", "pages": {
                    "pages/custom": {"navigationStyle": "customV2"},
                    "pages/titled": {"navigationBarTitleText": "Titled", "navigationBarTextStyle": "white"}}}})"),
            0);
  QWidget window;
  webview::VelTorWebView* view = BlankView(&window, com::quandrel::veltor::domain::kPageNormal, "pages/plain");
  // A given title is also stored in the view, so the later call with an empty text still returns
  // it. Once title_ is cleared the name "Shop" comes through.
  EXPECT_EQ(VelTitleBarWidget::GetPageTitle("Given", view), "Given");
  EXPECT_EQ(view->title_, "Given");
  EXPECT_EQ(VelTitleBarWidget::GetPageTitle("", view), "Given");
  view->title_.clear();
  EXPECT_EQ(VelTitleBarWidget::GetPageTitle("", view), "Shop");
  // The list holds the text style first and the background second. This page sets no text style,
  // so the first entry is empty.
  EXPECT_EQ(VelTitleBarWidget::GetPageNavigationBarColor(view), QStringList({"", "#101010"}));
  // A colour set on the view wins over the #101010 from the configuration.
  view->navi_bg_color_ = "#202020";
  EXPECT_EQ(VelTitleBarWidget::GetPageNavigationBarColor(view), QStringList({"", "#202020"}));

  webview::VelTorWebView* titled = BlankView(&window, com::quandrel::veltor::domain::kPageNormal, "pages/titled");
  EXPECT_EQ(VelTitleBarWidget::GetPageTitle("", titled), "Titled");
  // The page's own text style is joined with the background it inherits from the window settings.
  EXPECT_EQ(VelTitleBarWidget::GetPageNavigationBarColor(titled), QStringList({"white", "#101010"}));
  webview::VelTorWebView* custom = BlankView(&window, com::quandrel::veltor::domain::kPageNormal, "pages/custom");
  custom->title_ = "old";
  // A customV2 page has no title in the bar: even a given text is dropped, and the remembered one
  // is cleared with it.
  EXPECT_EQ(VelTitleBarWidget::GetPageTitle("Given", custom), "");
  EXPECT_TRUE(custom->title_.isEmpty());
}

// Covers which page takes over when one leaves, the loading line of the web page in front, and the
// removal of pages. Page b is the web page among the three.
TEST(PageColumnWithViews, StackOperationsAndTheLoadingLine) {
  ChromeScope scope;
  QWidget window;
  window.resize(400, 600);
  VelPageWidget* column = new VelPageWidget(&window);
  column->setParent(&window);
  column->setGeometry(0, 0, 400, 600);
  using com::quandrel::veltor::domain::kPageNormal;
  using com::quandrel::veltor::domain::kPageWebView;
  webview::VelTorWebView* a = BlankView(column->Stack(), kPageNormal, "pages/a");
  webview::VelTorWebView* b = BlankView(column->Stack(), kPageWebView, "about:blank");
  webview::VelTorWebView* c = BlankView(column->Stack(), kPageNormal, "pages/c");
  for (auto* view : {a, b, c}) column->Stack()->addWidget(view);
  window.show();

  column->Stack()->setCurrentWidget(a);
  // Leaving a skips a itself and shows the next candidate, b. Leaving c below shows a, the first
  // page in the stack that is not c.
  column->ShowOtherPage(a);
  EXPECT_EQ(column->Stack()->currentWidget(), b);
  column->ShowOtherPage(c);
  EXPECT_EQ(column->Stack()->currentWidget(), a);

  // The test drives b's progress itself: its own load of about:blank would report too,
  // whenever the engine gets to it, and hide the line in the middle of the checks.
  QObject::disconnect(b->client(), &webview::VelTorWebClient::LoadingProgress, b, nullptr);

  // Progress of a web page that is not in front is ignored.
  column->OnViewChanged(b);
  // Announces the same view a second time; the checks below must hold all the same.
  column->OnViewChanged(b);
  // Page a is still the current widget here, so the progress of b must not show the line.
  emit b->LoadingProgress(0.5);
  EXPECT_FALSE(column->LoadingLine()->isVisible());
  column->Stack()->setCurrentWidget(b);
  emit b->LoadingProgress(0.5);
  EXPECT_TRUE(column->LoadingLine()->isVisible());
  // Half of the column's 400 pixels is 200. The width is waited for, as it need not be reached at
  // the moment the signal is handled.
  EXPECT_TRUE(WaitFor([&] { return column->LoadingLine()->width() == 200; }, 30000));
  // Moving to another page hides the line and sets its width back to 0, so the next load starts
  // from the left edge.
  column->OnViewChanged(a);
  EXPECT_FALSE(column->LoadingLine()->isVisible());
  EXPECT_EQ(column->LoadingLine()->width(), 0);

  // With no page to keep, the call changes nothing, so it cannot empty the column by accident.
  column->RemoveOtherPages(nullptr);
  EXPECT_EQ(column->Stack()->count(), 3);
  column->RemoveOtherPages(b);
  EXPECT_EQ(column->Stack()->count(), 1);
  EXPECT_EQ(column->Stack()->widget(0), b);
  column->ShowOtherPage(b);  // nothing else to show
  EXPECT_EQ(column->Stack()->currentWidget(), b);
  // Removal takes a page out of the stack without deleting it, so the three views are still valid
  // for the deletes at the end.
  column->RemovePage(b);
  EXPECT_EQ(column->Stack()->count(), 0);
  delete a;
  delete b;
  delete c;
}

// Follows the feedback item from the menu to its page and back. The bar does not place the page
// itself: it hands it to the host in a SubWidgetNotify signal, and sends a second one when the
// page's back button is used.
TEST(MoreMenuFeedback, OpensTheCoverPageAndItsBackClosesIt) {
  ChromeScope scope;
  QWidget window;
  window.resize(800, 600);
  auto* bar = new VelTitleBarWidget(&window);
  window.show();
  bar->ShowMoreMenu(false);
  QSignalSpy notes(bar, &VelTitleBarWidget::SubWidgetNotify);
  QWidget* bottom = bar->MoreMenu()->findChild<QWidget*>("bottomSection");
  VelTorVcMenuButton* feedback = nullptr;
  // The item is found by its translated caption, so the runtime's translator must be installed
  // before the tests run.
  for (auto* item : bottom->findChildren<VelTorVcMenuButton*>()) {
    if (item->Caption()->text() == QString::fromUtf8("反馈与投诉")) feedback = item;
  }
  ASSERT_NE(feedback, nullptr);
  feedback->Button()->click();
  ASSERT_EQ(notes.size(), 1);
  EXPECT_EQ(notes.at(0).at(0).toInt(), 18);
  // The page travels in the signal's second argument, which must be readable both as a QObject and
  // as a QWidget.
  auto* page = qobject_cast<VeltorFeedbackWidget*>(notes.at(0).at(1).value<QObject*>());
  ASSERT_NE(page, nullptr);
  EXPECT_NE(notes.at(0).at(1).value<QWidget*>(), nullptr);
  EXPECT_FALSE(bar->MoreMenu()->isVisible());
  // Emitted directly in place of a press on the page's back button. The bar answers with 19 and a
  // null payload.
  emit page->OnBackButtonClick();
  ASSERT_EQ(notes.size(), 2);
  EXPECT_EQ(notes.at(1).at(0).toInt(), 19);
  EXPECT_TRUE(notes.at(1).at(1).isNull());
  // The page is still alive after its back signal: whoever received it has to delete it.
  delete page;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Made before the engine starts and destroyed after RunWithEngine returns, so the engine's data
  // folder lasts as long as the engine.
  QTemporaryDir dir;
  webview::EngineSettings settings = veltor_test::EngineTestSettings(dir, QStringLiteral("data/cache/libcef_cache"));
  settings.user_agent_product = QStringLiteral("VelTorTest/1.0");
  // The tests run inside this callback, while the engine and its profile are up, and its result
  // becomes the exit code.
  return veltor_test::RunWithEngine(argc, argv, settings, [](QWebEngineProfile*) {
    VeltorInitRuntimeResources();
    // Local to the callback, so it must be removed from the application before the callback ends.
    // An empty language name loads the default, which the tests above see as zh_CN.
    com::quandrel::veltor::util::TranslateService translator;
    translator.LoadLanguage(QString());
    QApplication::installTranslator(&translator);
    // Has to come before the tests, which load pages under the runtime's own schemes.
    webview::UrlSchemes::Install();
    const int result = RUN_ALL_TESTS();
    QApplication::removeTranslator(&translator);
    return result;
  });
}
