// One process for the applet window: widgets and real page views on the runtime's profile,
// the process's link connected to a test server.
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "app/logging.h"
#include "app/translate_service.h"
#include "engine/engine_bootstrap.h"
#include "engine/engine_profile.h"
#include "manager/app_ipc_manager.h"
#include "manager/app_proxy_manager.h"
#include "manager/app_window_layout.h"
#include "resources/resources_init.h"
#include "storage/database_manager.h"
#include "temp_data_root.h"
#include "webview/url_schemes.h"
#include "window_test_env.h"

namespace window_test {

namespace {
// Made in main once the application exists and reset before the application goes, because the
// server's socket is a Qt object. Link() dereferences it unchecked, so it may be used only while
// the tests run.
std::unique_ptr<LinkServer> g_link;
}

LinkServer& Link() { return *g_link; }

// `mark` is an index into received(), normally its size before the action under test, so older
// messages of the same type are not counted. A mark at or past the end gives an empty list.
std::vector<Json> SentSince(std::size_t mark, const std::string& type) {
  std::vector<Json> found;
  const auto& all = g_link->received();
  for (std::size_t i = mark; i < all.size(); ++i) {
    if (all[i].value("type", std::string()) == type) found.push_back(all[i]);
  }
  return found;
}

// The wait's own result is dropped: the second scan tells a match from a timeout, which comes back
// as a null Json.
Json WaitSent(std::size_t mark, const std::string& type, int timeout_ms) {
  WaitFor([&] { return !SentSince(mark, type).empty(); }, timeout_ms);
  const std::vector<Json> found = SentSince(mark, type);
  return found.empty() ? Json() : found.front();
}

// Two filters apply: the envelope's type, then the method name held in the "type" of its data. A
// note without params still counts, as a null entry.
std::vector<Json> ProxyNotes(std::size_t mark, const std::string& method) {
  std::vector<Json> notes;
  for (const Json& envelope : SentSince(mark, "request_proxy_method")) {
    const Json data = envelope.value("data", Json::object());
    if (data.value("type", std::string()) == method) notes.push_back(data.value("params", Json()));
  }
  return notes;
}

// The view has no parent and a fresh view id. Nothing here deletes it, so the caller has to hand
// it on, as Show does with ShowPage.
webview::VelTorWebView* BlankView(domain::PageType kind, const QString& path) {
  const domain::PageModel model(domain::NextViewId(), path, QString(), QString(), QString(), kind);
  return new webview::VelTorWebView(nullptr, model, 300, 200);
}

// The app config is parsed before the window is built, so Init and OnLaunch already find this
// test's app.json.
WindowUnderTest::WindowUnderTest(const QString& app_json, bool launch) {
  Service().ParseAppConfig(app_json);
  window = std::make_unique<manager::AppWindow>(nullptr);
  window->Init();
  if (launch) window->OnLaunch();
  window->ShowPageContainer();
}

// Objects released with deleteLater wait for an event loop; sending those events here makes them
// go now and not in the middle of the next test.
WindowUnderTest::~WindowUnderTest() {
  window.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

webview::VelTorWebView* WindowUnderTest::Show(domain::PageType kind, const QString& path) {
  webview::VelTorWebView* view = BlankView(kind, path);
  window->ShowPage(view, webview::VelTorWebView::kNaviNone, 0);
  return view;
}

}  // namespace window_test

int main(int argc, char** argv) {
  namespace webview = com::quandrel::veltor::webview;
  ::testing::InitGoogleTest(&argc, argv);
  // Qt picks its platform plugin when QApplication is constructed, so the fallback for a machine
  // without a display has to be in the environment before that.
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  com::quandrel::veltor::util::Logging::InstallEarlyHandler();
  QTemporaryDir dir;
  webview::EngineSettings settings;
  settings.browser_subprocess_path = QStringLiteral(VELTOR_HELPER_PATH);
  settings.log_file = dir.filePath(QStringLiteral("cef.log"));
  settings.cache_path = dir.filePath(QStringLiteral("data/cache/libcef_cache"));
  settings.user_agent_product = QStringLiteral("VelTorTest/1.0");
  const webview::EngineBootstrap::Outcome outcome = webview::EngineBootstrap::Prepare(settings, argc, argv);
  if (!outcome.helper_found || !outcome.log_redirected) {
    std::printf("engine set-up failed: helper %d, log %d\n", outcome.helper_found, outcome.log_redirected);
    return 1;
  }
  // Stays 1 unless the tests run, so a link that never connects fails the process.
  int result = 1;
  TempDataRoot data_root;
  {
    QApplication app(argc, argv);
    VeltorInitRuntimeResources();
    com::quandrel::veltor::domain::VelTorBridgeModel::RegisterMetaType();
    qRegisterMetaType<int64_t>("int64_t");
    com::quandrel::veltor::util::TranslateService translator;
    translator.LoadLanguage(QString());
    QApplication::installTranslator(&translator);
    com::quandrel::veltor::service::DatabaseManager::GetInstance().Open();
    webview::EngineProfile::Create(settings);
    webview::UrlSchemes::Install();
    auto& config = window_test::Service().GetConfig();
    config.app_id_ = QStringLiteral("vtapp1");
    // The process's proxy manager reads its methods once, on first use.
    config.settings_["proxy_methods"] =
        R"([{"method":"applet_position"},{"method":"more_custom_menu_click"},{"method":"more_custom_menu","timeout":"2"}])";
    (void)com::quandrel::veltor::manager::AppProxyManager::Instance();
    window_test::g_link = std::make_unique<LinkServer>();
    com::quandrel::veltor::manager::AppIpcManager::Instance().ConnectToWrapper(window_test::g_link->path(),
                                                                             nlohmann::json::object());
    // Both conditions are needed: the server has seen the connection, and its socket has reached
    // the connected state.
    if (window_test::g_link->WaitForConnection() &&
        QTest::qWaitFor([] { return window_test::g_link->socket()->state() == QLocalSocket::ConnectedState; })) {
      result = RUN_ALL_TESTS();
    }
    window_test::g_link.reset();
    QApplication::removeTranslator(&translator);
    webview::EngineProfile::Destroy();
  }
  // `dir` is declared outside the application's block, so the engine's log can still be read here.
  if (result != 0) {
    QFile log(settings.log_file);
    if (log.open(QIODevice::ReadOnly)) std::printf("--- engine log\n%s\n", log.readAll().constData());
  }
  return result;
}
