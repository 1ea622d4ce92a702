// The built-in pages' "custom" requests, the host menu items and the more button.
#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "api/veltor_open_api.h"
#include "app/message_targets.h"
#include "app/path_util.h"
#include "fake_platform_server.h"
#include "manager/veltor_custom_menu_service.h"
#include "manager/webview_callback_manager.h"
#include "manager/window_services.h"
#include "storage/database_manager.h"
#include "webview/veltor_web_client.h"
#include "widgets/vel_title_bar_widget.h"
#include "widgets/veltor_feedback_widget.h"
#include "widgets/vel_tor_vc_menu.h"
#include "window_test_env.h"

namespace window_test {
namespace {

using com::quandrel::veltor::service::VeltorCustomMenuService;

// The fixed id 7 and the empty strings are the same for every sender made here, so two senders
// differ only in path and kind. A difference in how a command is treated must then come from those
// two.
domain::PageModel Sender(domain::PageType kind, const QString& path = QString()) {
  return domain::PageModel(7, path, QString(), QString(), QString(), kind);
}

// The view that owns a command: the service view the more-menu report, the feedback page
// every other one.
domain::PageModel OwnerOf(const QString& command) {
  // The service view is told by its kind alone and gets an empty path. The feedback page needs its
  // address as well, because other pages share the built-in kind.
  if (command == QLatin1String("MoreMenuHandlerList")) return Sender(domain::kPageService);
  return Sender(domain::kPageBuiltIn, com::quandrel::veltor::widgets::VeltorFeedbackWidget::Address());
}

// The request is sent as the command's rightful owner by default, so tests about something else
// get past the ownership check. The ownership test overwrites pageModel afterwards to play other
// senders.
domain::VelTorBridgeModel Custom(const char* command, const QString& data, std::shared_ptr<RecordingRouter> router) {
  domain::VelTorBridgeModel model;
  model.type = QStringLiteral("custom");
  model.command = QString::fromLatin1(command);
  model.data = data;
  // The caller keeps its own shared_ptr to the same router and reads the recorded answers through
  // it after the call.
  model.routerCallback = std::move(router);
  // OwnerOf reads model.command, so the command has to be filled in before this line.
  model.pageModel = OwnerOf(model.command);
  return model;
}

// Checks that the request got exactly one answer and no failure, then returns it parsed. The
// checks are EXPECT because ASSERT cannot be used in a function that returns a value. With no
// answer it returns a null Json instead of calling front() on an empty vector.
Json Only(const RecordingRouter& router) {
  EXPECT_EQ(router.answers.size(), 1U);
  EXPECT_TRUE(router.failures.empty());
  return router.answers.empty() ? Json() : Json::parse(router.answers.front());
}

// Nothing here waits: each answer has to be recorded by the time OnCustomMessage returns. The
// manager has no open API object, so even the refused feedback must be answered without one.
TEST(WindowCallbacks, ImmediateAnswersAndRequestsThatGetNone) {
  ChromeScope scope;
  // The double quotes in the name show that the answer is built as properly escaped JSON. Pasted
  // in raw, they would make Json::parse in Only throw.
  Service().applet_.name = QStringLiteral("Sample \"applet\"");
  WindowUnderTest w;
  manager::WebviewCallbackManager callbacks(nullptr, w.get());
  auto close = std::make_shared<RecordingRouter>();
  callbacks.OnCustomMessage(Custom("closeFeedback", {}, close));
  EXPECT_EQ(Only(*close), (Json{{"result", "ok"}}));

  auto name = std::make_shared<RecordingRouter>();
  callbacks.OnCustomMessage(Custom("getAppletNameAndIcon", {}, name));
  const Json named = Only(*name);
  EXPECT_EQ(named.at("appletName"), "Sample \"applet\"");
  EXPECT_TRUE(QString::fromStdString(named.at("appletIcon").get<std::string>()).endsWith("/logo.png"));

  auto language = std::make_shared<RecordingRouter>();
  callbacks.OnCustomMessage(Custom("getAboutPageLanguage", {}, language));
  const Json languages = Only(*language);
  EXPECT_EQ(languages.at("language"), "zh_CN");
  // languageData is JSON carried inside a string, so it is parsed a second time. The string check
  // is an ASSERT because get<std::string>() throws on another type.
  ASSERT_TRUE(languages.at("languageData").is_string());
  EXPECT_TRUE(Json::parse(languages.at("languageData").get<std::string>()).is_object());

  for (const char* command : {"unknownCommand", "MoreMenuHandlerList"}) {
    auto none = std::make_shared<RecordingRouter>();
    callbacks.OnCustomMessage(Custom(command, QStringLiteral("not json {"), none));
    EXPECT_TRUE(none->answers.empty() && none->failures.empty()) << command;
  }
  // A feedback the page cannot have meant is refused with an answer, never left waiting
  // (the page keeps its submit button off until it hears back).
  auto refused = std::make_shared<RecordingRouter>();
  callbacks.OnCustomMessage(Custom("sendFeedback", QStringLiteral("not json {"), refused));
  const Json refusal = Only(*refused);
  // The fallback is "OK" on purpose: an answer with no errcode at all then fails this check just
  // like one that claims success.
  EXPECT_NE(refusal.value("errcode", "OK"), "OK");
  EXPECT_TRUE(refusal.contains("error"));
}

// Each command is served to the view that owns it; every other sender, a web page inside an
// applet page above all, is refused.
TEST(WindowCallbacks, CommandsAreServedOnlyToTheViewThatOwnsThem) {
  ChromeScope scope;
  WindowUnderTest w;
  manager::WebviewCallbackManager callbacks(nullptr, w.get());
  const QString feedback = com::quandrel::veltor::widgets::VeltorFeedbackWidget::Address();
  struct Row {
    const char* command;
    domain::PageModel sender;
    bool served;
  };
  // The same command appears with different senders, which shows that the sender decides.
  // getAppletNameAndIcon from the feedback address gives one answer and no failure check; from
  // kPageNormal it gives no answer and one 403 failure.
  const std::vector<Row> rows = {
      {"getAppletNameAndIcon", Sender(domain::kPageBuiltIn, feedback), true},
      {"getAppletNameAndIcon", Sender(domain::kPageWebView, QStringLiteral("http://127.0.0.1:9/x.html")), false},
      {"getAppletNameAndIcon", Sender(domain::kPageNormal, QStringLiteral("pages/index/index")), false},
      {"getAppletNameAndIcon", Sender(domain::kPageService), false},
      // The privacy guide is a built-in view too, but shows the applet's own document.
      {"getAppletNameAndIcon", Sender(domain::kPageBuiltIn, QStringLiteral("file:///x/privacy_guide_page.html")), false},
      {"closeFeedback", Sender(domain::kPageWebView, QStringLiteral("http://127.0.0.1:9/x.html")), false},
      {"getAboutPageLanguage", Sender(domain::kPageTab, QStringLiteral("pages/home/index")), false},
      {"getAboutPageLanguage", Sender(domain::kPageBuiltIn, feedback), true},
      {"MoreMenuHandlerList", Sender(domain::kPageWebView, QStringLiteral("http://127.0.0.1:9/x.html")), false},
      {"MoreMenuHandlerList", Sender(domain::kPageBuiltIn, feedback), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.command) + " from kind " + std::to_string(int(row.sender.kind)));
    auto router = std::make_shared<RecordingRouter>();
    // The payload is valid JSON, so a refusal cannot be put down to malformed data. Custom has
    // already set the owner as sender, and the next line replaces it with the row's.
    domain::VelTorBridgeModel model = Custom(row.command, QStringLiteral("[]"), router);
    model.pageModel = row.sender;
    callbacks.OnCustomMessage(model);
    EXPECT_EQ(router->answers.size(), row.served ? 1U : 0U);
    if (!row.served) {
      // This is an ASSERT because front() on an empty vector is undefined. The answer count above
      // is only an EXPECT, so a wrong count still lets this check report.
      ASSERT_EQ(router->failures.size(), 1U);
      EXPECT_EQ(router->failures.front(), R"(403:{"errMsg":"forbidden"})");
    }
  }
  // The owner's more-menu report reaches the menu service; nobody answers it.
  auto report = std::make_shared<RecordingRouter>();
  callbacks.OnCustomMessage(Custom("MoreMenuHandlerList", QStringLiteral("[]"), report));
  // The empty failures list is what tells acceptance from refusal here, since a refused sender
  // would have left a 403 in it.
  EXPECT_TRUE(report->answers.empty() && report->failures.empty());
}

// Two pages ask while the fetch is still open. The second request must join the first instead of
// starting another, and the single result must then reach both routers.
TEST(WindowCallbacks, EveryWaitingAboutPageGetsTheOneRecord) {
  ChromeScope scope;
  manager::WebviewCallbackManager callbacks(nullptr, nullptr);
  std::vector<manager::WindowServices::JsonDone> pending;
  // The hook stores the completion instead of calling it, which keeps the fetch open until the
  // test finishes it by hand.
  manager::WindowServices::Get().about_page_privacy_data = [&](manager::WindowServices::JsonDone done) {
    pending.push_back(std::move(done));
  };
  auto first = std::make_shared<RecordingRouter>();
  auto second = std::make_shared<RecordingRouter>();
  callbacks.OnCustomMessage(Custom("getAboutPageData", {}, first));
  callbacks.OnCustomMessage(Custom("getAboutPageData", {}, second));
  ASSERT_EQ(pending.size(), 1U);
  pending.front()(Json{{"name", "doc"}});
  EXPECT_EQ(Only(*first), (Json{{"name", "doc"}}));
  EXPECT_EQ(Only(*second), (Json{{"name", "doc"}}));
  // WindowServices outlives this test and the hook refers to the local vector, so the hook has to
  // be removed before that vector is destroyed.
  manager::WindowServices::Get().about_page_privacy_data = nullptr;
}

// One fake server serves the whole suite, while each test gets its own API object and an emptied
// request log. Tests install the picker through Picks, and TearDown removes it because the hook
// lives in the process-wide WindowServices.
class WindowFeedback : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    com::quandrel::veltor::service::DatabaseManager::GetInstance().Open();
    server_ = new com::quandrel::veltor::test::FakePlatformServer;
    // The server must be running before SetUp asks for its Url(). The pointer is stored before the
    // start, so the suite's teardown deletes the server even when starting fails.
    ASSERT_TRUE(server_->Start()) << server_->Error().toStdString();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    auto& config = Service().GetConfig();
    // The configuration is pointed at the fake server before the API object is created below, so
    // that object never exists alongside the old address.
    config.domain_ = server_->Url();
    config.sdk_key_ = QStringLiteral("test-sdk-key");
    config.secret_ = QStringLiteral("test-secret");
    // Tests count the logged requests, so those left by an earlier test must go first.
    server_->ClearLog();
    api_ = std::make_unique<com::quandrel::veltor::api::VeltorOpenApi>();
  }
  void TearDown() override { manager::WindowServices::Get().choose_image = nullptr; }

  // The picker hands out one picture of the given size.
  static void Picks(qint64 size, bool cancelled = false, const char* path = "velfile://pic.png") {
    // The lambda outlives this call and keeps path as a bare pointer, so callers must pass a
    // string literal or something that lives as long as the hook.
    manager::WindowServices::Get().choose_image = [size, cancelled, path](const QString&, const Json& params,
                                                                         std::shared_ptr<util::ApiCallbacks> callbacks) {
      EXPECT_EQ(params, (Json{{"count", 1}}));
      if (cancelled) {
        util::ApiCallbacks::Invoke(util::ApiResult::Fail({{"errMsg", "cancel"}}), std::move(*callbacks));
        // The callbacks were moved from just above, so falling through would answer a second time
        // with emptied ones.
        return;
      }
      // The size is simply what the picker claims and need not match the file on disk. That lets
      // the test try the size limit without writing a huge picture.
      util::ApiCallbacks::Invoke(
          util::ApiResult::Success({{"tempFilePaths", {path}}, {"tempFiles", {{{"size", size}}}}}),
          std::move(*callbacks));
    };
  }

  // Members are destroyed in reverse order, so api_ goes away before scope_; keep this one
  // declared first.
  ChromeScope scope_;
  static com::quandrel::veltor::test::FakePlatformServer* server_;
  std::unique_ptr<com::quandrel::veltor::api::VeltorOpenApi> api_;
};

com::quandrel::veltor::test::FakePlatformServer* WindowFeedback::server_ = nullptr;

TEST_F(WindowFeedback, FeedbackReachesTheServerAndItsAnswerComesBack) {
  manager::WebviewCallbackManager callbacks(api_.get(), nullptr);
  auto router = std::make_shared<RecordingRouter>();
  // The number among the images is there to be dropped: ["a",3,"b"] must arrive as "a,b". The
  // description is non-ASCII to show that it survives the trip to the server.
  callbacks.OnCustomMessage(Custom("sendFeedback",
                                   QStringLiteral(R"({"type":"bug","desc":"描述","images":["a",3,"b"],
                                                     "contact_way":"mail"})"),
                                   router));
  ASSERT_TRUE(WaitFor([&] { return !router->answers.empty(); }, 20000));
  EXPECT_EQ(Only(*router).value("errcode", ""), "OK");
  const Json body = server_->Requests("feedback").at(0).at("json");
  EXPECT_EQ(body.at("desc"), "描述");
  EXPECT_EQ(body.at("screenShot"), "a,b");
  // The page never sent this field, so it has to be added on the way to the server.
  EXPECT_EQ(body.at("bindName"), "桌面端应用");
}

TEST_F(WindowFeedback, PicturesUpToTenMebibytesAreUploaded) {
  const QString local = com::quandrel::veltor::util::PathUtil::UserDataDir(QString()) + "/pic.png";
  QFile file(local);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("png");
  file.close();
  manager::WebviewCallbackManager callbacks(api_.get(), nullptr);
  // A null errcode means the upload must succeed. The limit is 10 * 1024 * 1024 = 10485760 bytes:
  // that size passes and 10485761 is refused, although the real file holds three bytes in both
  // cases.
  struct Case {
    qint64 size;
    bool cancelled;
    const char* errcode;
    const char* path = "velfile://pic.png";
  };
  // A picked file that is gone by the upload is answered too.
  for (const Case& c : {Case{10485760, false, nullptr}, Case{10485761, false, "VZ_SIZE_ERROR"},
                        Case{1, true, "VZ_SELECT_ERROR"}, Case{1, false, "VZ_SELECT_ERROR", "velfile://gone.png"}}) {
    Picks(c.size, c.cancelled, c.path);
    auto router = std::make_shared<RecordingRouter>();
    callbacks.OnCustomMessage(Custom("selectFeedbackImage", {}, router));
    ASSERT_TRUE(WaitFor([&] { return !router->answers.empty(); }, 20000)) << c.size;
    const Json answer = Only(*router);
    if (c.errcode != nullptr) {
      EXPECT_EQ(answer.at("errcode"), c.errcode) << c.size;
      EXPECT_TRUE(answer.contains("error"));
    } else {
      // The page gets the velfile address back, not the local path behind it.
      EXPECT_EQ(answer.at("data").at("file_path"), "velfile://pic.png") << answer.dump();
    }
  }
  // Of the four cases only the first may reach the server. The oversized, cancelled and vanished
  // pictures must all be stopped before a request is sent.
  EXPECT_EQ(server_->Requests("upload").size(), 1U);
}

// The menu service is a singleton, so the test resets it at both ends to keep its lists from
// leaking between tests.
TEST(HostMenu, IsMenuShownByTheHostListAndThePageList) {
  VeltorCustomMenuService& menus = VeltorCustomMenuService::GetInstance();
  menus.Reset();
  EXPECT_FALSE(menus.IsMenuShown({{"id", "a"}}));
  // The reply's data is a string holding JSON, not an array. Entries of type 1 and type 0 both
  // count as host entries: the last row below expects "b" to be shown, and the list size stays 2.
  menus.OnHandlerListReply({{"data", R"([{"id":"a","type":1},{"id":"b","type":0}])"}});
  struct Case {
    const char* name;
    const char* page_list;
    Json item;
    bool shown;
  };
  // The host list must contain the id, and the page can only take entries away. "z" stays hidden
  // though the page says true, because the host lacks it; "a" is hidden by false and also by an
  // entry without a value. A page that says nothing about an item leaves it shown.
  const Case cases[] = {{"host entry", "[]", {{"id", "a"}}, true},
                        {"page hides it", R"([{"menuId":"a","value":false}])", {{"id", "a"}}, false},
                        {"page value missing", R"([{"menuId":"a"}])", {{"id", "a"}}, false},
                        {"page shows one the host lacks", R"([{"menuId":"z","value":true}])", {{"id", "z"}}, false},
                        {"numeric id", "[]", {{"id", 7}}, false},
                        {"empty id", "[]", {{"id", ""}}, false},
                        {"a page list that is no JSON", "not json", {{"id", "b"}}, true}};
  for (const Case& c : cases) {
    menus.UpdateHandlerList(QString::fromLatin1(c.page_list), QStringLiteral("pages/a"));
    EXPECT_EQ(menus.IsMenuShown(c.item), c.shown) << c.name;
  }
  // Unusable host answers keep the list.
  for (const Json& reply : {Json{{"data", "{}"}}, Json{{"data", "not json"}}, Json(), Json{{"other", 1}},
                            Json{{"data", 5}}}) {
    menus.OnHandlerListReply(reply);
    EXPECT_EQ(menus.menu_list().size(), 2U) << reply.dump();
  }
  menus.Reset();
}

TEST(HostMenu, TheMoreButtonFetchesThePageHandlersAndRebuildsTheMenu) {
  ChromeScope scope;
  VeltorCustomMenuService& menus = VeltorCustomMenuService::GetInstance();
  menus.Reset();
  // The quote in the id tests how ids are written into the script: unescaped, it would end a
  // single-quoted JavaScript string and break the question.
  menus.OnHandlerListReply({{"data", R"([{"id":"m'1","type":1,"name":"One"}])"}});
  WindowUnderTest w(QStringLiteral(R"({"pages":["pages/a"]})"));
  manager::WebviewCallbackManager callbacks(nullptr, w.get());
  auto& targets = com::quandrel::veltor::util::MessageTargets::Instance();
  // The manager is a local object registered in a process-wide table, so the entry is set back to
  // null at the end of the test.
  targets.Set(com::quandrel::veltor::util::MessageTargets::kCallbackManager, &callbacks);
  webview::VelTorWebView* page = w.Show(domain::kPageNormal, QStringLiteral("pages/a"));
  // A service view of the applet's own "service.html" stands in: its subscriber answers the
  // menu ids it was given.
  const QString code = com::quandrel::veltor::util::PathUtil::CurrentAppletCodeDir();
  // The page file has to exist before the service view is built. mkpath also succeeds when the
  // directory is already there.
  ASSERT_TRUE(QDir().mkpath(code));
  QFile service_page(code + QStringLiteral("/service.html"));
  ASSERT_TRUE(service_page.open(QIODevice::WriteOnly));
  service_page.write("<p>service</p>");
  service_page.close();
  auto service = std::make_unique<webview::VelTorWebView>(
      nullptr,
      domain::PageModel(domain::NextViewId(), QString(), QString(), QStringLiteral("old"), QString(), domain::kPageService),
      300, 200);
  webview::VelTorWebClient* client = service->client();
  QSignalSpy loaded(service.get(), &webview::VelTorWebView::DOMContentLoaded);
  WaitFor([&] { return !loaded.isEmpty(); }, 10000);
  QVariant ready;
  // The script is sent again on each poll. It yields false until VelTorExecuteCommandAsync exists,
  // then installs the stub bridge and yields true. The stub allows a menu id only when it is asked
  // with the shown page's view id, so a wrong id would leave the item hidden in the later check.
  ASSERT_TRUE(WaitFor([&] {
    client->ExecuteJS(QStringLiteral("!!window.VelTorExecuteCommandAsync && "
                                     "(window.ServiceJSBridge = {subscribeHandler: (e, p, id) => "
                                     "p.menuIds.map(m => ({menuId: m, value: id === '%1'}))}, true)")
                          .arg(page->page_model_->id),
                      [&](const QVariant& v) { ready = v; });
    return ready.toBool();
  }, 20000));
  // This joins the window's question to the service view, and it is connected only once the stub
  // can answer. Using client as the context object ends the connection when the client is
  // destroyed.
  QObject::connect(w.get(), &manager::AppWindow::ExecuteServiceJavaScript, client,
                   [client](const QString& script) { client->ExecuteJS(script); });
  // The spy is created before the press so that the signal cannot be missed.
  QSignalSpy done(&menus, &VeltorCustomMenuService::GetCustomMenuHandlerListDone);
  w->OnMoreButtonClick(true);
  ASSERT_TRUE(WaitFor([&] { return done.size() == 1; }, 20000));
  EXPECT_EQ(menus.page_path(), "pages/a");
  EXPECT_TRUE(menus.IsMenuShown({{"id", "m'1"}}));
  // The finished signal does not promise that the menu is already on screen, so its visibility is
  // waited for separately.
  ASSERT_TRUE(WaitFor([&] { return w->title_bar()->MoreMenu() != nullptr && w->title_bar()->MoreMenu()->isVisible(); }));
  // The same page again: the menu opens at once, nothing is fetched.
  w->title_bar()->HideMoreMenu();
  // A fresh spy sees only what the second press sends. Nothing is waited for after that press, so
  // the menu has to be visible when the call returns.
  QSignalSpy scripts(w.get(), &manager::AppWindow::ExecuteServiceJavaScript);
  w->OnMoreButtonClick(true);
  EXPECT_TRUE(scripts.isEmpty());
  EXPECT_TRUE(w->title_bar()->MoreMenu()->isVisible());
  targets.Set(com::quandrel::veltor::util::MessageTargets::kCallbackManager, nullptr);
  menus.Reset();
}


// Where no answer about the page's menu handlers can come, the menu opens all the same: at
// once in a web-page applet, whose page has no service scripts to ask; after a bounded wait
// when the service scripts never answer. Either way no item is switched off by the page,
// and the next press on the same page opens the menu at once, asking nothing.
TEST(HostMenu, TheMenuOpensWithoutAnAnswerFromThePage) {
  // The silent service is made by leaving the script signal without anyone to run it in this test:
  // the spy just records the question.
  struct Case {
    const char* name;
    int project_type;
    int questions;  // scripts sent to the service view
    bool at_once;
  };
  for (const Case& c : {Case{"web-page applet", 3, 0, true}, Case{"service that never answers", 0, 1, false}}) {
    SCOPED_TRACE(c.name);
    ChromeScope scope;
    Service().applet_.projectType = c.project_type;
    VeltorCustomMenuService& menus = VeltorCustomMenuService::GetInstance();
    // Both cases use the same page path in a shared service. Without a reset, the second case
    // could pass for a repeated press on a known page and ask nothing.
    menus.Reset();
    menus.OnHandlerListReply({{"data", R"([{"id":"m1","type":1,"name":"One"}])"}});
    WindowUnderTest w(QStringLiteral(R"({"pages":["pages/a"]})"));
    w.Show(domain::kPageNormal, QStringLiteral("pages/a"));
    QSignalSpy scripts(w.get(), &manager::AppWindow::ExecuteServiceJavaScript);
    auto menu_shown = [&] { return w->title_bar()->MoreMenu() != nullptr && w->title_bar()->MoreMenu()->isVisible(); };
    w->OnMoreButtonClick(true);
    EXPECT_EQ(scripts.size(), c.questions);
    // For the silent service this must be false straight after the press, which shows that the
    // menu really held back for an answer before opening.
    EXPECT_EQ(menu_shown(), c.at_once);
    ASSERT_TRUE(WaitFor(menu_shown, 20000)) << "the menu never opened";
    EXPECT_EQ(menus.page_path(), "pages/a");
    // No page list arrived, so the host's entry decides alone. The page path is recorded all the
    // same, and the second press relies on the page being known.
    EXPECT_TRUE(menus.IsMenuShown({{"id", "m1"}}));
    w->title_bar()->HideMoreMenu();
    w->OnMoreButtonClick(true);
    // The spy was not cleared, so its count covers both presses. An unchanged number, 0 for the
    // web-page applet and 1 for the silent service, means the second press sent nothing.
    EXPECT_EQ(scripts.size(), c.questions);
    EXPECT_TRUE(menu_shown());
    menus.Reset();
  }
}

}  // namespace
}  // namespace window_test
