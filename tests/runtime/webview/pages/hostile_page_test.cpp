// Pages from elsewhere inside the views: the windows pages open, redirects into the runtime's
// own schemes, web pages that leave the applet's lists, and windows that never get an
// address. "localhost" names the loopback server as an origin outside the tests' lists.
#include <gtest/gtest.h>

#include <functional>

#include "fake_api.h"
#include "page_test_env.h"
#include "webview/popup_catcher.h"

namespace page_test {
namespace {

// The harness of a page that calls the bridge once it has loaded: window.outcome becomes "ok"
// or the failure code; window.heard collects the events the view delivers.
const QByteArray kCaller = R"(<title>caller</title><script>
window.heard = [];
window.VelChatJSBridge = {subscribeHandler: function (e) { heard.push(e); },
                          webInvokeCallbackHandler: function () {}, invokeCallbackHandler: function () {}};
VelTorExecuteCommandAsync({request: JSON.stringify({type: 'invoke', C: 'echo', paramsString: '{}', callbackId: 1}),
  onSuccess: function () { window.outcome = 'ok'; }, onFailure: function (c) { window.outcome = String(c); }});
</script>)";

class HostilePageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    webview::ApiDispatcher::SetFactory(
        [](std::shared_ptr<domain::PageModel>) { return std::make_shared<FakeApi>(); });
  }
  static void TearDownTestSuite() { webview::ApiDispatcher::SetFactory({}); }
  void SetUp() override {
    OnViewCreated() = [this](webview::VelTorWebView* view) { runner_.Add(view); };
    server_.Serve("/caller.html", kCaller);
    server_.Serve("/plain.html", "<title>plain</title>");
    local_ = LocalUrl(WriteFile(TheEnv().code_dir + QStringLiteral("/hostile/own.html"), "<title>own</title>"));
    // A file of the applet's user data that a page from elsewhere would like to run as an
    // applet document.
    user_file_ = LocalUrl(WriteFile(TheEnv().user_data + QStringLiteral("/usr/x.html"), "<title>x</title>"));
  }
  void TearDown() override { OnViewCreated() = nullptr; }

  // A view of the kind for the address, without waiting for a document (its load may fail).
  static std::unique_ptr<webview::VelTorWebView> Unwaited(domain::PageType kind, const QString& path) {
    auto view = std::make_unique<webview::VelTorWebView>(
        nullptr, domain::PageModel(domain::NextViewId(), path, QString(), QString(), QString(), kind), 400, 300);
    if (OnViewCreated()) OnViewCreated()(view.get());
    view->show();
    return view;
  }

  // An applet page of its own (a page's first copy in the code folder is kept for good).
  std::unique_ptr<webview::VelTorWebView> AppletPage(const QByteArray& html) {
    static int pages = 0;
    const QString path = QStringLiteral("pages/hostile%1/index").arg(++pages);
    WriteFile(TheEnv().code_dir + QLatin1Char('/') + path + QStringLiteral(".html"), html);
    return OpenView(domain::kPageNormal, path);
  }

  // Waits until a runtime log line starts with `text`.
  static bool Logged(const QString& text, int timeout_ms = kWaitMs) {
    return WaitUntil(
        [&] {
          for (const QString& line : LoggedLines()) {
            if (line.startsWith(text)) return true;
          }
          return false;
        },
        timeout_ms);
  }

  static QString Outcome(webview::VelTorWebView* view) {
    QString outcome;
    WaitUntil([&] {
      outcome = Eval(view, QStringLiteral("window.outcome || ''")).toString();
      return !outcome.isEmpty();
    });
    return outcome;
  }

  LoopbackServer server_;
  ScriptRunner runner_;
  QString local_;
  QString user_file_;
};

// A window is judged by the document that opened it: only the shown document may replace
// itself, and only a document that may read the runtime's schemes may open their addresses.
TEST_F(HostilePageTest, WindowsAreJudgedByTheDocumentThatOpenedThem) {
  const QString plain = server_.Url(QStringLiteral("/plain.html"));
  server_.Serve("/opener.html", "<script>window.open('" + plain.toUtf8() + "');</script>");
  struct Row {
    const char* name;
    std::function<std::unique_ptr<webview::VelTorWebView>()> view;
    QString script;
    QString shown;  // the address the view shows afterwards; empty: the window is refused
  };
  const QString frame = QStringLiteral("<iframe src='%1'></iframe>")
                            .arg(server_.Url(QStringLiteral("/opener.html"), QStringLiteral("localhost")));
  const std::vector<Row> rows = {
      {"an applet page opens its own page", [&] { return AppletPage("<p>a</p>"); },
       QStringLiteral("window.open('%1')").arg(local_), local_},
      {"an applet page opens a web address", [&] { return AppletPage("<p>a</p>"); },
       QStringLiteral("window.open('%1')").arg(server_.Url(QStringLiteral("/plain.html"))),
       server_.Url(QStringLiteral("/plain.html"))},
      {"a remote document in an applet view opens a user file",
       [&] { return OpenView(domain::kPageRaw, server_.Url(QStringLiteral("/caller.html"), QStringLiteral("localhost"))); },
       QStringLiteral("window.open('%1')").arg(user_file_), QString()},
      {"a frame of another origin opens a window over the applet page",
       [&] { return AppletPage(frame.toUtf8()); }, QString(), QString()},
      {"an applet page hides its opener", [&] { return AppletPage("<p>a</p>"); },
       QStringLiteral("window.open('%1', '_blank', 'noopener')").arg(local_), QString()},
      {"a listed web page opens a user file",
       [&] { return OpenView(domain::kPageWebView, server_.Url(QStringLiteral("/caller.html"))); },
       QStringLiteral("window.open('%1')").arg(user_file_), QString()},
      {"a listed web page opens a web address",
       [&] { return OpenView(domain::kPageWebView, server_.Url(QStringLiteral("/caller.html"))); },
       QStringLiteral("window.open('%1')").arg(server_.Url(QStringLiteral("/caller.html?again=1"))),
       server_.Url(QStringLiteral("/caller.html?again=1"))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LoggedLines().clear();
    auto view = row.view();
    const QUrl before = view->client()->url();
    if (!row.script.isEmpty()) Eval(view.get(), row.script + QStringLiteral("; 1"));
    if (row.shown.isEmpty()) {
      EXPECT_TRUE(Logged(QStringLiteral("popup refused")));
      EXPECT_EQ(view->client()->url(), before);
    } else {
      EXPECT_TRUE(WaitUntil([&] { return view->client()->url() == QUrl(row.shown); }))
          << view->client()->url().toString().toStdString();
      // The page that came through the window has the view's bridge when its address may.
      if (row.shown.contains(QLatin1String("caller.html"))) {
        EXPECT_EQ(Outcome(view.get()), QStringLiteral("ok"));
      }
    }
  }
}

// A window that never gets an address ends by itself, shows no dialog of the page that holds
// it, and a page gets only a few such windows at once.
TEST_F(HostilePageTest, WindowsWithoutAnAddressShowNoDialogAndEndThemselves) {
  auto view = AppletPage("<p>windows</p>");
  const QUrl shown = view->client()->url();
  const auto pages = [&] { return view->client()->findChildren<webview::PopupCatcher*>().size(); };
  Eval(view.get(), QStringLiteral("window.w0 = window.open(); 1"));
  EXPECT_TRUE(WaitUntil([&] { return pages() == 1; }));
  EXPECT_TRUE(WaitUntil([&] { return Eval(view.get(), QStringLiteral("w0.closed")).toBool(); },
                        webview::PopupCatcher::kLifetimeMs + kWaitMs));
  EXPECT_TRUE(WaitUntil([&] { return pages() == 0; }));
  EXPECT_TRUE(Logged(QStringLiteral("popup without an address ended")));

  // The engine hands the page a window even when the view refuses one; the view keeps only
  // a few pages for them. On a loaded machine each window takes the engine a good part of a
  // second, so these live until the view goes.
  view->client()->SetPopupLifetime(24 * 3600 * 1000);
  Eval(view.get(), QStringLiteral("window.ws = []; for (let i = 0; i < 12; i++) ws.push(window.open()); 1"));
  EXPECT_TRUE(WaitUntil([&] { return pages() == webview::VelTorWebClient::kMaxPopups; }));
  EXPECT_TRUE(Logged(QStringLiteral("popup refused: too many windows asked for at once")));
  ModalCloser closer;
  EXPECT_TRUE(Eval(view.get(), QStringLiteral("!ws[0].closed && ws[0].prompt('password', 'secret') === null"
                                               " && !ws[1].confirm('sure') && ws[2].alert('hello') === undefined"))
                  .toBool());
  EXPECT_FALSE(closer.seen());
  EXPECT_EQ(pages(), webview::VelTorWebClient::kMaxPopups);
  // None of them took the page's place, though a window may load its empty document first.
  EXPECT_EQ(view->client()->url(), shown);
}

// A server's redirect from a web address into the runtime's schemes is not followed, however
// the load began; the runtime's own mapping of local addresses and web-to-web redirects are.
TEST_F(HostilePageTest, RedirectsIntoTheAppletSchemesAreRefused) {
  server_.Redirect("/to-file", user_file_);
  server_.Redirect("/to-web", server_.Url(QStringLiteral("/plain.html")));
  const QString to_file = server_.Url(QStringLiteral("/to-file"));
  const QString file_address = QStringLiteral("file://") + TheEnv().code_dir + QStringLiteral("/hostile/own.html");
  struct Row {
    const char* name;
    std::function<std::unique_ptr<webview::VelTorWebView>()> view;
    QString script;    // run in the view's page
    QString refusal;   // the log line that tells the refusal; empty: the load goes through
    QString shown;     // the title the main frame or its first frame shows then
  };
  const std::vector<Row> rows = {
      {"the host loads a web page that redirects", [&] { return Unwaited(domain::kPageWebView, to_file); }, QString(),
       QStringLiteral("redirect into the applet's schemes refused"), QString()},
      {"an applet page follows a link", [&] { return AppletPage(("<a id=a href='" + to_file + "'>x</a>").toUtf8()); },
       QStringLiteral("document.getElementById('a').click()"),
       QStringLiteral("redirect into the applet's schemes refused"), QString()},
      {"an applet page's script goes there", [&] { return AppletPage("<p>a</p>"); },
       QStringLiteral("location.href = '%1'").arg(to_file), QStringLiteral("redirect into the applet's schemes refused"),
       QString()},
      {"an applet page's frame", [&] { return AppletPage(("<iframe src='" + to_file + "'></iframe>").toUtf8()); },
       QString(), QStringLiteral("frame redirected into the applet's schemes refused"), QString()},
      {"a web redirect to a web page",
       [&] { return OpenView(domain::kPageWebView, server_.Url(QStringLiteral("/to-web"))); }, QString(), QString(),
       QStringLiteral("plain")},
      {"an applet page goes to a local file address", [&] { return AppletPage("<p>a</p>"); },
       QStringLiteral("location.href = '%1'").arg(file_address), QString(), QStringLiteral("own")},
      {"an applet page's frame shows a local file address",
       [&] { return AppletPage(("<iframe src='" + file_address + "'></iframe>").toUtf8()); }, QString(), QString(),
       QStringLiteral("own")},
  };
  const QString title = QStringLiteral("(frames[0] ? frames[0].document.title : document.title)");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LoggedLines().clear();
    auto view = row.view();
    if (!row.script.isEmpty()) Eval(view.get(), row.script + QStringLiteral("; 1"));
    if (!row.refusal.isEmpty()) {
      EXPECT_TRUE(Logged(row.refusal));
      EXPECT_NE(view->client()->url(), QUrl(user_file_));
      EXPECT_NE(view->client()->title(), QStringLiteral("x"));
    } else {
      EXPECT_EQ(EvalUntil(view.get(), title, row.shown), row.shown);
    }
  }
}

// A web page inside an applet page keeps the bridge only while it shows an address of the
// applet's lists: not after a link, a redirect or a window took it elsewhere, and events of
// the page go only to a listed document.
TEST_F(HostilePageTest, AWebPageKeepsTheBridgeOnlyInsideTheLists) {
  const QString outside = server_.Url(QStringLiteral("/caller.html"), QStringLiteral("localhost"));
  server_.Redirect("/to-outside", outside);
  server_.Serve("/leaves.html", "<title>leaves</title>");
  struct Row {
    const char* name;
    QString script;  // run in the listed page; empty: the view loads `start` only
    QString start;
    const char* outcome;
  };
  const std::vector<Row> rows = {
      {"the listed page", QString(), server_.Url(QStringLiteral("/caller.html")), "ok"},
      {"a link elsewhere", QStringLiteral("location.href = '%1'").arg(outside), server_.Url(QStringLiteral("/leaves.html")),
       "403"},
      {"a redirect elsewhere", QString(), server_.Url(QStringLiteral("/to-outside")), "403"},
      {"a window elsewhere", QStringLiteral("window.open('%1')").arg(outside), server_.Url(QStringLiteral("/leaves.html")),
       "403"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto view = OpenView(domain::kPageWebView, row.start);
    if (!row.script.isEmpty()) {
      Eval(view.get(), row.script + QStringLiteral("; 1"));
      ASSERT_TRUE(WaitUntil([&] { return view->client()->url() == QUrl(outside); }));
    }
    EXPECT_EQ(Outcome(view.get()), QString::fromLatin1(row.outcome));
    // Scripts run in the order they were given, so the count shows whether the event came.
    view->client()->PageSubscribeHandler(QStringLiteral("probe"), QStringLiteral("{}"));
    const bool listed = QLatin1String(row.outcome) == QLatin1String("ok");
    EXPECT_EQ(Eval(view.get(), QStringLiteral("heard.length")).toInt(), listed ? 1 : 0);
  }
}

}  // namespace
}  // namespace page_test
