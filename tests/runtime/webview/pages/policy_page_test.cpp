// The views' policies on real pages: popups, dialogs, before-unload, permissions, downloads,
// the web-page origin lock, document headers, hidden service views, the URL rule per kind,
// early loads, and the host's cookies and titles.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include "app/path_util.h"
#include "app/veltor_service.h"
#include "page_test_env.h"
#include "webview/browser_view.h"
#include "webview/host_link.h"
#include "webview/policy_dialogs.h"
#include "webview/url_schemes.h"

namespace page_test {
namespace {

using com::quandrel::veltor::service::VelTorService;

// Writes the page into the applet's code folder and opens it by its local address. The folder is
// shared by the whole run, so a name used twice would overwrite the earlier page.
std::unique_ptr<webview::VelTorWebView> OpenLocal(const QString& name, const QByteArray& html,
                                                  domain::PageType kind = domain::kPageBuiltIn) {
  return OpenView(kind, LocalUrl(WriteFile(TheEnv().code_dir + QLatin1Char('/') + name, html)));
}

QString PageUrlOf(webview::VelTorWebView* view) { return view->client()->url().toString(); }

// Covers both ways to a popup, window.open and a link with target=_blank. The title read from
// `view` itself shows that the popup loaded there, and a count of one shows that no second page
// fetched it as well.
TEST(PolicyPageTest, PopupsLoadInTheSameViewAndAreRequestedOnce) {
  LoopbackServer server;
  server.Serve("/pop.html", "<title>pop</title>");
  server.Serve("/tab.html", "<title>tab</title>");
  auto view = OpenLocal(QStringLiteral("popup.html"), "<a id=a target=_blank href='" +
                                                          server.Url(QStringLiteral("/tab.html")).toUtf8() + "'>x</a>");
  // The closing "1" makes the script's value a plain number instead of the window object that
  // window.open returns.
  Eval(view.get(), QStringLiteral("window.open('%1', 'pop', 'width=100'); 1").arg(server.Url(QStringLiteral("/pop.html"))));
  EXPECT_TRUE(WaitUntil([&] { return view->client()->title() == QLatin1String("pop"); }));
  EXPECT_EQ(server.Count("/pop.html"), 1);

  // The first popup replaced the document, so the page with the link has to be loaded again before
  // the link can be clicked.
  view->client()->load(QUrl(LocalUrl(TheEnv().code_dir + QStringLiteral("/popup.html"))));
  ASSERT_TRUE(WaitLoaded(view.get()));
  Eval(view.get(), QStringLiteral("document.getElementById('a').click(); 1"));
  EXPECT_TRUE(WaitUntil([&] { return view->client()->title() == QLatin1String("tab"); }));
  EXPECT_EQ(server.Count("/tab.html"), 1);
}

TEST(PolicyPageTest, DialogsShowNothingAndANonJsonInvokeGetsTheEnginePrompt) {
  auto view = OpenLocal(QStringLiteral("dialogs.html"), "<p>dialogs</p>");
  // The value is "false/" because confirm gives false and prompt gives null, which join turns into
  // empty text. Getting a value at all shows that none of the three calls blocked the page.
  EXPECT_EQ(Eval(view.get(), QStringLiteral("alert('a'); [confirm('b'), prompt('c', 'd')].join('/')")).toString(),
            QStringLiteral("false/"));
  // Must exist before the script runs: prompt holds the page until its dialog is closed, and Eval
  // would wait for its value in vain. The text "abc" is not JSON, so the call is logged as a parse
  // error and goes on to the engine's own prompt, where closing the dialog gives null.
  ModalCloser closer;
  EXPECT_TRUE(Eval(view.get(), QStringLiteral("prompt('invoke', 'abc') === null")).toBool());
  EXPECT_TRUE(closer.seen());
  EXPECT_TRUE(LoggedLines().contains(QStringLiteral("js消息解析错误")));
}

TEST(PolicyPageTest, BeforeUnloadIsAnsweredWithoutADialog) {
  auto view = OpenLocal(QStringLiteral("unload.html"),
                        "<body style='height:300px'><script>addEventListener('beforeunload', function (e) {"
                        " e.preventDefault(); e.returnValue = 'stay'; });"
                        "addEventListener('mousedown', function () { window.touched = true; });</script></body>");
  // The engine asks only after the user touched the page.
  ASSERT_TRUE(WaitUntil([&] {
    // The click has to go to the focus proxy, the widget that takes the engine's input, and that
    // can still be null just after the view is shown. Clicking is repeated until the page reports
    // a mousedown, since an early click may not reach it.
    if (view->browser()->focusProxy() == nullptr) return false;
    QTest::mouseClick(view->browser()->focusProxy(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    return Eval(view.get(), QStringLiteral("window.touched === true")).toBool();
  }));
  // Emptied so that the line looked for below can only come from this navigation.
  LoggedLines().clear();
  view->client()->load(QUrl(LocalUrl(WriteFile(TheEnv().code_dir + QStringLiteral("/after.html"), "<p>after</p>"))));
  ASSERT_TRUE(WaitLoaded(view.get()));
  // Arriving at the new page means the question was answered with "leave"; the log line below
  // shows that the question was really asked, so the test cannot pass merely because the engine
  // skipped it.
  EXPECT_TRUE(PageUrlOf(view.get()).endsWith(QStringLiteral("/after.html")));
  EXPECT_TRUE(LoggedLines().contains(QStringLiteral("OnBeforeUnloadDialog")));
}

// Runs the same asking page in three settings: an applet page, a remote document in a view opened
// as a normal page, and a web view. Only in the web view does the consent handler decide.
TEST(PolicyPageTest, PermissionsByViewKindAndDocument) {
  LoopbackServer server;
  const QByteArray ask = "<script>Notification.requestPermission().then(function (p) { window.answer = p; });</script>";
  server.Serve("/ask.html", ask);
  // The page is opened as "pages/ask/index", whose address has the form "__pages_ask_index__.html"
  // (see UrlRulePerKind), while its content is taken from this file.
  WriteFile(TheEnv().code_dir + QStringLiteral("/pages/ask/index.html"), ask);
  // The applet's own pages get nothing from the engine, and nobody is asked: its APIs, which
  // ask for consent, are their road.
  int questions = 0;
  // The handler would say yes, so "denied" below can only come from the kind of view; the counter
  // shows that the handler was not even called.
  webview::PolicyDialogs::SetConsent([&](const QUrl&, const QString&) {
    ++questions;
    return true;
  });
  auto local = OpenView(domain::kPageNormal, QStringLiteral("pages/ask/index"));
  EXPECT_EQ(EvalUntil(local.get(), QStringLiteral("window.answer || ''"), QStringLiteral("denied")),
            QStringLiteral("denied"));
  Eval(local.get(), QStringLiteral("navigator.geolocation.getCurrentPosition(function () { window.where = 'here'; },"
                                   " function (e) { window.where = String(e.code); }, {timeout: 5000}); 1"));
  // 1: permission denied.
  EXPECT_EQ(EvalUntil(local.get(), QStringLiteral("window.where || ''"), QStringLiteral("1")), QStringLiteral("1"));
  EXPECT_EQ(questions, 0);
  // The handler refers to the local `questions`, so it must not stay installed after the test
  // ends. The other handlers here are removed for the same reason.
  webview::PolicyDialogs::SetConsent({});

  auto remote = OpenView(domain::kPageNormal, server.Url(QStringLiteral("/ask.html")));
  // The view was opened as a normal page and now loads a remote address as a raw one; that does
  // not open the way to permissions either.
  remote->LoadPage(domain::PageModel(0, server.Url(QStringLiteral("/ask.html")), QString(), QString(), QString(),
                                     domain::kPageRaw));
  EXPECT_EQ(EvalUntil(remote.get(), QStringLiteral("window.answer || ''"), QStringLiteral("denied")),
            QStringLiteral("denied"));

  QUrl asked;
  webview::PolicyDialogs::SetConsent([&](const QUrl& origin, const QString&) {
    asked = origin;
    return false;
  });
  // Here the handler is asked, with the page's origin, and its refusal reaches the page.
  auto refused = OpenView(domain::kPageWebView, server.Url(QStringLiteral("/ask.html")));
  EXPECT_EQ(EvalUntil(refused.get(), QStringLiteral("window.answer || ''"), QStringLiteral("denied")),
            QStringLiteral("denied"));
  EXPECT_EQ(asked.host(), QStringLiteral("127.0.0.1"));
  webview::PolicyDialogs::SetConsent([](const QUrl&, const QString&) { return true; });
  refused.reset();
  // Same origin as before, now with a handler that agrees: "granted" shows that the earlier
  // refusal was not kept for the origin.
  auto allowed = OpenView(domain::kPageWebView, server.Url(QStringLiteral("/ask.html")));
  EXPECT_EQ(EvalUntil(allowed.get(), QStringLiteral("window.answer || ''"), QStringLiteral("granted")),
            QStringLiteral("granted"));
  webview::PolicyDialogs::SetConsent({});
}

TEST(PolicyPageTest, DownloadIsSavedWhereTheDialogChose) {
  LoopbackServer server;
  server.Serve("/file.bin", "report body", "application/octet-stream",
               "Content-Disposition: attachment; filename=\"report.txt\"\r\n");
  QTemporaryDir target;
  QString suggested;
  const QString chosen = target.filePath(QStringLiteral("chosen name.txt"));
  // Stands in for the save dialog: it receives the suggested path and returns the chosen one. The
  // two names differ, so the test can tell that the file goes to the chosen path, which also has a
  // space in it.
  webview::PolicyDialogs::SetSavePath([&](const QString& name) {
    suggested = name;
    return chosen;
  });
  auto view = OpenLocal(QStringLiteral("download.html"), "<p>download</p>");
  Eval(view.get(), QStringLiteral("location.href = '%1'; 1").arg(server.Url(QStringLiteral("/file.bin"))));
  // The file may exist before it is complete, so the wait is for its whole content and not for its
  // presence.
  EXPECT_TRUE(WaitUntil([&] {
    QFile file(chosen);
    return file.open(QIODevice::ReadOnly) && file.readAll() == "report body";
  }));
  // The suggestion takes its name from the Content-Disposition header, "report.txt", and not from
  // the address, which ends in "file.bin".
  EXPECT_TRUE(suggested.endsWith(QStringLiteral("/report.txt"))) << suggested.toStdString();
  webview::PolicyDialogs::SetSavePath({});
}

// A web-entry view is held to its own page while the web-page origin is set; a normal view under
// the same settings still navigates freely.
TEST(PolicyPageTest, WebPageOriginLocksItsViewsOnly) {
  VelTorService& context = VelTorService::GetInstance();
  // These values belong to the one service instance and must be in place before the view is
  // opened, since its address is worked out from them.
  context.GetConfig().settings_["h5_origin_url"] = "https://h5.vtapp.test/app";
  context.applet_.projectType = 3;
  context.app_config_.parsed = true;
  webview::UrlSchemes::RegisterOriginHost(QStringLiteral("https://h5.vtapp.test/app"));
  WriteFile(TheEnv().code_dir + QStringLiteral("/img.svg"),
            "<svg xmlns='http://www.w3.org/2000/svg' width='3' height='3'/>");
  WriteFile(TheEnv().code_dir + QStringLiteral("/entry.html"),
            "<title>entry</title><img id=i src='https://h5.vtapp.test/app/img.svg'>");
  auto entry = OpenView(domain::kPageWebEntry, QStringLiteral("https://h5.vtapp.test/app/entry.html"));
  // The https address of the origin becomes a velh5 one, and its "/app/entry.html" is read from
  // entry.html in the code folder.
  EXPECT_EQ(PageUrlOf(entry.get()), QStringLiteral("velh5://h5.vtapp.test/app/entry.html"));
  // A width of 3 is that of the svg written above, so the image's https address was also answered
  // from the code folder, not from the network.
  EXPECT_EQ(EvalUntil(entry.get(), QStringLiteral("String(document.getElementById('i').naturalWidth)"),
                      QStringLiteral("3")),
            QStringLiteral("3"));
  Eval(entry.get(), QStringLiteral("location.href = 'velh5://h5.vtapp.test/app/img.svg'; 1"));
  QSignalSpy finished(entry->client(), &QWebEnginePage::loadFinished);
  ASSERT_TRUE(finished.wait(kWaitMs));
  // The signal's one argument tells whether the load succeeded. Even an address under the same
  // origin is refused, and the view keeps its page.
  EXPECT_FALSE(finished.first().first().toBool());
  EXPECT_EQ(PageUrlOf(entry.get()), QStringLiteral("velh5://h5.vtapp.test/app/entry.html"));
  // Loading its own address again is still allowed, so the lock does not break a reload.
  entry->client()->triggerAction(QWebEnginePage::Reload);
  EXPECT_TRUE(WaitLoaded(entry.get()));

  WriteFile(TheEnv().code_dir + QStringLiteral("/pages/free/index.html"), "<p>free</p>");
  auto other = OpenView(domain::kPageNormal, QStringLiteral("pages/free/index"));
  other->client()->load(QUrl(LocalUrl(WriteFile(TheEnv().code_dir + QStringLiteral("/free.html"), "<p>f</p>"))));
  EXPECT_TRUE(WaitLoaded(other.get()));

  // Puts the shared context back, because later tests such as UrlRulePerKind build addresses from
  // it.
  context.GetConfig().settings_.erase("h5_origin_url");
  context.applet_.projectType = 0;
  context.app_config_.parsed = false;
  webview::UrlSchemes::RegisterOriginHost(QString());
}

TEST(PolicyPageTest, WebPageHeadersGoWithItsDocumentOnly) {
  LoopbackServer server;
  server.Serve("/h5doc.html", "<img src='/img.png'>");
  server.Serve("/img.png", "x", "image/png");
  // For a web view the query argument carries the headers as a JSON object; the number 5 is sent
  // as the text "5".
  auto view = OpenView(domain::kPageWebView, server.Url(QStringLiteral("/h5doc.html")),
                       QStringLiteral(R"({"X-One":"a","X-Num":5})"));
  // The image is requested after the document, so once it has arrived both requests are recorded
  // and can be compared.
  ASSERT_TRUE(WaitUntil([&] { return server.Last("/img.png") != nullptr; }));
  const LoopbackServer::Request* document = server.Last("/h5doc.html");
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->headers.value("x-one"), QByteArray("a"));
  EXPECT_EQ(document->headers.value("x-num"), QByteArray("5"));
  EXPECT_FALSE(server.Last("/img.png")->headers.contains("x-one"));

  // A JSON array holds no header names, so the page loads without extra headers. Last now finds
  // the request of this second view.
  auto listed = OpenView(domain::kPageWebView, server.Url(QStringLiteral("/h5doc.html")), QStringLiteral("[1,2]"));
  EXPECT_FALSE(server.Last("/h5doc.html")->headers.contains("x-one"));
}

// Headers given for a web page's load go with it only when none of them would end its line
// and start another: a name must be a token, a value must hold no CR, LF or NUL.
TEST(PolicyPageTest, LoadHeadersThatWouldAddLinesOfTheirOwnAreRefused) {
  LoopbackServer server;
  server.Serve("/first.html", "<p>first</p>");
  server.Serve("/next.html", "<p>next</p>");
  auto view = OpenView(domain::kPageWebView, server.Url(QStringLiteral("/first.html")));
  // The rows try CR LF, a lone LF and a lone CR in a value, a line break and a space in a name,
  // and a NUL, which needs the explicit length 3 because a C string would end at it. The last row
  // pairs a good header with a bad one: a single bad header refuses the whole load.
  const nlohmann::json refused[] = {
      {{"X-One", "a\r\nX-Injected: 1"}}, {{"X-One", "a\nX-Injected: 1"}},    {{"X-One", "a\rX-Injected: 1"}},
      {{"X-One: a\r\nX-Injected", "1"}}, {{"X One", "a"}},                  {{"X-One", std::string("a\0b", 3)}},
      {{"X-One", "a"}, {"X-Two", "b\r\n\r\nGET /next.html?smuggled HTTP/1.1"}},
  };
  for (const nlohmann::json& headers : refused) {
    EXPECT_FALSE(view->client()->LoadRequest(server.Url(QStringLiteral("/next.html")), headers)) << headers.dump();
  }
  ASSERT_TRUE(view->client()->LoadRequest(server.Url(QStringLiteral("/next.html")), {{"X-One", "a"}, {"X-Num", 5}}));
  ASSERT_TRUE(WaitLoaded(view.get()));
  // A count of one means that none of the seven refused calls sent a request; the one recorded
  // belongs to the accepted load.
  ASSERT_EQ(server.Count("/next.html"), 1);
  const LoopbackServer::Request* next = server.Last("/next.html");
  EXPECT_EQ(next->headers.value("x-one"), QByteArray("a"));
  EXPECT_EQ(next->headers.value("x-num"), QByteArray("5"));
  // The headers a web page is inserted with, for its own document, keep to the same rule: the
  // page loads without them (the engine would send no request with them at all).
  auto inserted = OpenView(domain::kPageWebView, server.Url(QStringLiteral("/first.html")),
                           QStringLiteral(R"({"X-One":"b\r\nX-Injected: 2","X-Two":"c"})"));
  // One request from each of the two views, so the page did load. "X-Two" is well formed but is
  // dropped along with the bad header: the set is used whole or not at all.
  ASSERT_EQ(server.Count("/first.html"), 2);
  EXPECT_FALSE(server.Last("/first.html")->headers.contains("x-two"));
  for (const LoopbackServer::Request& request : server.requests) {
    EXPECT_FALSE(request.headers.contains("x-injected")) << request.path.toStdString();
  }
}

TEST(PolicyPageTest, HiddenServiceViewRunsTimersAtFullSpeed) {
  WriteFile(TheEnv().code_dir + QStringLiteral("/service.html"),
            "<script>window.ticks = []; setInterval(function () { ticks.push(performance.now()); }, 100);</script>");
  // The path is empty; the open type "old" is what selects service.html in the code folder.
  // OpenView leaves this kind hidden, which is the state under test.
  auto view = OpenView(domain::PageModel(domain::NextViewId(), QString(), QString(), QStringLiteral("old"), QString(),
                                         domain::kPageService));
  EXPECT_TRUE(view->isHidden());
  EXPECT_TRUE(WaitUntil([&] { return Eval(view.get(), QStringLiteral("ticks.length")).toInt() >= 11; }, 8000));
  // Eleven ticks of 100 ms take about one second; a throttled page needs ten.
  EXPECT_LT(Eval(view.get(), QStringLiteral("ticks[10] - ticks[0]")).toDouble(), 2500.0);
}

TEST(PolicyPageTest, UrlRulePerKind) {
  VelTorService& context = VelTorService::GetInstance();
  using webview::VelTorWebView;
  // BuildPageUrl needs no view, so the same id 1 can serve for each model.
  auto url = [](domain::PageType kind, const QString& path, const QString& open_type = QString()) {
    return VelTorWebView::BuildPageUrl(domain::PageModel(1, path, QString(), open_type, QString(), kind));
  };
  const QString code = TheEnv().code_dir;
  const QString resources = com::quandrel::veltor::util::PathUtil::ResourcesDir(QStringLiteral("scripts/__veltor_scripts__"));
  // The open type is compared with its case: "old" gives the applet's own service page, while
  // "OLD" falls through to the framework's.
  EXPECT_EQ(url(domain::kPageService, QString(), QStringLiteral("old")), LocalUrl(code + QStringLiteral("/service.html")));
  EXPECT_EQ(url(domain::kPageService, QString(), QStringLiteral("OLD")),
            LocalUrl(TheEnv().root + QStringLiteral("/d0/framework/service.html")));
  // With no package list set, the slashes of the path become underscores: "pages/x/y" gives
  // "__pages_x_y__.html".
  EXPECT_EQ(url(domain::kPageNormal, QStringLiteral("pages/x/y")), LocalUrl(code + QStringLiteral("/__pages_x_y__.html")));
  EXPECT_EQ(url(domain::kPageRaw, QStringLiteral("https://a.test/p?q=1")), QStringLiteral("https://a.test/p?q=1"));
  EXPECT_EQ(url(domain::kPageBuiltIn, QStringLiteral("file:///tmp/a b.html")), QStringLiteral("velapp://local/tmp/a%20b.html"));
  EXPECT_EQ(url(domain::kPagePreview, QString()), LocalUrl(resources + QStringLiteral("/preview/index.html")));
  EXPECT_EQ(url(domain::kPageNotFound, QString()), LocalUrl(resources + QStringLiteral("/unable_open_page/index.html")));
  EXPECT_EQ(url(domain::kPagePreloaded, QString()), QStringLiteral("about:blank"));
  // A number outside the known kinds gives an empty address.
  EXPECT_EQ(url(domain::PageType(42), QStringLiteral("x")), QString());

  // Both packages list "pages/x/y", and the later one, "b", is expected to win. The number 7 among
  // the pages must be passed over without an error, and the ".html" in the path asked for must not
  // prevent the match.
  context.applet_.packages = nlohmann::json::array(
      {{{"name", "a"}, {"pages", {"pages/x/y"}}}, {{"name", "b"}, {"pages", {"pages/x/y", 7}}}});
  EXPECT_EQ(url(domain::kPageTab, QStringLiteral("pages/x/y.html")),
            LocalUrl(com::quandrel::veltor::util::PathUtil::PackageCodeDir(QStringLiteral("b")) + QStringLiteral("/view.html")));
  // The packages are still set, but none lists "pages/none". With lazy loading on, such a page
  // gets view-lazy.html from the folder that belongs to an empty package name.
  context.applet_.isLazyLoading = true;
  EXPECT_EQ(url(domain::kPageNormal, QStringLiteral("pages/none")),
            LocalUrl(com::quandrel::veltor::util::PathUtil::PackageCodeDir(QString()) + QStringLiteral("/view-lazy.html")));
  context.applet_.packages = nullptr;
  context.applet_.isLazyLoading = false;

  const QString start = VelTorWebView::StartScript();
  EXPECT_TRUE(start.endsWith(QStringLiteral("window.__enableDebug=false;")));
  // The script is built from the settings at each call, so a change shows at once.
  context.GetConfig().settings_["remote_debug"] = "1";
  EXPECT_TRUE(VelTorWebView::StartScript().endsWith(QStringLiteral("window.__enableDebug=true;")));
  context.GetConfig().settings_.erase("remote_debug");
}

TEST(PolicyPageTest, LoadPageBeforeThePageExistsLoadsOnce) {
  LoopbackServer server;
  server.Serve("/once.html", "<title>once</title>");
  domain::PageModel spare(domain::NextViewId(), QString(), QStringLiteral("about:blank"), QString(), QString(),
                          domain::kPagePreloaded);
  // Built directly, since OpenView would wait for a load and the engine's page would exist by
  // then. LoadPage below has to come before any events are handled.
  webview::VelTorWebView view(nullptr, spare, 300, 200);
  QSignalSpy loaded(&view, &webview::VelTorWebView::DOMContentLoaded);
  EXPECT_TRUE(view.isHidden());
  view.LoadPage(domain::PageModel(0, server.Url(QStringLiteral("/once.html")), QString(), QString(), QString(),
                                  domain::kPageRaw));
  // The path property changes at once, although nothing has loaded yet.
  EXPECT_EQ(view.property("pagePath").toString(), server.Url(QStringLiteral("/once.html")));
  ASSERT_TRUE(WaitUntil([&] { return view.client()->title() == QLatin1String("once"); }));
  ASSERT_TRUE(WaitUntil([&] { return loaded.count() >= 1; }));
  // One signal and one request show that the spare view's about:blank was not loaded first and
  // that the new address was not loaded twice.
  EXPECT_EQ(loaded.count(), 1);
  EXPECT_EQ(server.Count("/once.html"), 1);
  EXPECT_TRUE(view.browser_created_);
}

// The host side of the link: a cookie method that answers after a while, or never.
class FakeLink : public com::quandrel::veltor::api::OpenApiLink {
 public:
  // Just the cookie method counts as proxied, so a page's load waits for nothing else from this
  // host.
  bool IsProxyMethod(const QString& method) const override { return method == QLatin1String("proxy_h5_cookie"); }
  int ProxyMethodTimeoutMs(const QString&) const override { return timeout_ms; }
  void RequestProxyMethod(const QString&, const nlohmann::json&, ProxyCallback callback) override {
    // A null answer plays the silent host: the callback is dropped and the caller has to rely on
    // its own time limit.
    if (answer.is_null()) return;
    // The answer comes later, from the event loop, so a page that did not wait for it would send
    // its request without the cookie.
    QTimer::singleShot(50, [callback, this] { callback(answer); });
  }
  void Send(const QString& type, const nlohmann::json& data) override {
    // Kept as the type, a space and compact JSON, the form the test compares with.
    sent << type + QLatin1Char(' ') + QString::fromStdString(data.dump());
  }
  void NotifyUpdateReady() override {}
  int timeout_ms = 5000;
  nlohmann::json answer;
  QStringList sent;
};

TEST(PolicyPageTest, HostCookiesComeBeforeTheFirstRequestAndTitlesGoToTheHost) {
  LoopbackServer server;
  server.Serve("/cookie.html", "<title>Plain title</title>");
  auto link = std::make_shared<FakeLink>();
  // The list is itself JSON text inside a string. It holds a valid cookie, one that expired in
  // 2001, and the number 5, which is no cookie at all; only "sid" may reach the request.
  link->answer = {{"cookielist", R"([{"name":"sid","value":"v1","domain":"127.0.0.1","path":"/"},)"
                                 R"({"name":"old","value":"x","domain":"127.0.0.1","path":"/","expire_year":2001,)"
                                 R"("expire_month":1,"expire_day":1}, 5])"}};
  webview::HostLink::Set(link);
  auto view = OpenView(domain::kPageWebView, server.Url(QStringLiteral("/cookie.html")));
  ASSERT_NE(server.Last("/cookie.html"), nullptr);
  EXPECT_EQ(server.Last("/cookie.html")->headers.value("cookie"), QByteArray("sid=v1"));
  EXPECT_TRUE(WaitUntil([&] { return link->sent.contains(QStringLiteral(R"(h5_title_change {"title":"Plain title"})")); }));
  // An address serving as the title until the page has its own must not be passed on to the host.
  for (const QString& sent : link->sent) EXPECT_FALSE(sent.contains(QStringLiteral("http://"))) << sent.toStdString();

  // A host that never answers holds the page back by the method's time limit, no more.
  link->answer = nullptr;
  link->timeout_ms = 400;
  QElapsedTimer clock;
  // Started before the view is built, so the measured time includes the whole wait for the host.
  clock.start();
  domain::PageModel model(domain::NextViewId(), server.Url(QStringLiteral("/cookie.html")), QString(), QString(),
                          QString(), domain::kPageWebView);
  webview::VelTorWebView silent(nullptr, model, 300, 200);
  // Read before events are handled again, so the first request of `silent` is not yet counted.
  const int before = server.Count("/cookie.html");
  EXPECT_TRUE(WaitUntil([&] { return server.Count("/cookie.html") > before; }));
  // The lower bound shows that the page waited the full limit of 400 ms; the upper one is wide, to
  // allow for a slow start of the engine.
  EXPECT_GE(clock.elapsed(), 400);
  EXPECT_LT(clock.elapsed(), 10000);
  webview::HostLink::Set(nullptr);
  // The cookies live in the profile, which outlasts this view, so they are removed to keep "sid"
  // out of later requests.
  view->client()->profile()->cookieStore()->deleteAllCookies();
}

}  // namespace
}  // namespace page_test
