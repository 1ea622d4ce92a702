// One process for every browser test: the engine started as the runtime starts it (our
// helper, the one profile, the schemes), an applet context under a temporary data root,
// and stand-ins for the receivers that run callback scripts in the views.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QWebEngineProfile>

#include "app/veltor_service.h"
#include "domain/veltor_bridge_model.h"
#include "engine/engine_bootstrap.h"
#include "engine/engine_profile.h"
#include "engine_test_run.h"
#include "page_test_env.h"
#include "webview/url_schemes.h"
#include "webview/web_page_policy.h"

namespace {

using namespace page_test;

void CaptureLog(QtMsgType, const QMessageLogContext&, const QString& message) {
  LoggedLines() << message;
  if (qEnvironmentVariableIsSet("VELTOR_TEST_LOG")) fprintf(stderr, "%s\n", qPrintable(message));
}

void SetUpApplet(const QString& root) {
  auto& context = com::quandrel::veltor::service::VelTorService::GetInstance();
  auto& config = context.GetConfig();
  config.data_root_ = root;
  config.domain_md5_ = QStringLiteral("d0");
  config.app_id_ = QStringLiteral("vtapp1");
  config.identify_ = QStringLiteral("ident");
  config.current_user_id_.clear();
  config.settings_ = nlohmann::json::object();
  context.applet_.appId = QStringLiteral("vtapp1");
  context.applet_.version = QStringLiteral("1.0");
  context.applet_.fileMd5 = QStringLiteral("m5");
  Env& env = TheEnv();
  env.root = root;
  env.code_dir = root + QStringLiteral("/d0/code/ident/1.0_m5");
  env.user_data = root + QStringLiteral("/d0/userdata/default/ident");
  QDir().mkpath(env.code_dir);
  QDir().mkpath(env.user_data + QStringLiteral("/usr"));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QTemporaryDir dir;
  webview::EngineSettings settings = veltor_test::EngineTestSettings(dir, QStringLiteral("cache/libcef_cache"));
  settings.remote_debugging_port = veltor_test::FreeLocalPort();
  TheEnv().debug_port = settings.remote_debugging_port;
  return veltor_test::RunWithEngine(argc, argv, settings, [&dir](QWebEngineProfile* profile) {
    qInstallMessageHandler(CaptureLog);
    domain::VelTorBridgeModel::RegisterMetaType();
    SetUpApplet(dir.filePath(QStringLiteral("VelTor")));
    webview::UrlSchemes::Install(profile);
    // The applet's lists in these tests: every address of the loopback host 127.0.0.1 (and
    // none of "localhost", which names another origin).
    webview::WebPagePolicy::Set([](const QUrl& address) { return address.host() == QLatin1String("127.0.0.1"); });
    const int result = RUN_ALL_TESTS();
    profile->removeAllUrlSchemeHandlers();
    return result;
  });
}
