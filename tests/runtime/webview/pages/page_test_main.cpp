// One process for every browser test: the engine started as the runtime starts it (our
// helper, the one profile, the schemes), an applet context under a temporary data root,
// and stand-ins for the receivers that run callback scripts in the views.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebEngineProfile>

#include "app/veltor_service.h"
#include "domain/veltor_bridge_model.h"
#include "engine/engine_bootstrap.h"
#include "engine/engine_profile.h"
#include "page_test_env.h"
#include "webview/url_schemes.h"

namespace {

using namespace page_test;

int FreeLocalPort() {
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  return server.serverPort();
}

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
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QTemporaryDir dir;
  webview::EngineSettings settings;
  settings.browser_subprocess_path = QStringLiteral(VELTOR_HELPER_PATH);
  settings.log_file = dir.filePath(QStringLiteral("cef.log"));
  settings.cache_path = dir.filePath(QStringLiteral("cache/libcef_cache"));
  settings.remote_debugging_port = FreeLocalPort();
  TheEnv().debug_port = settings.remote_debugging_port;
  const auto outcome = webview::EngineBootstrap::Prepare(settings, argc, argv);
  if (!outcome.helper_found) {
    std::printf("engine set-up failed: no helper\n");
    return 1;
  }
  int result = 1;
  {
    QApplication app(argc, argv);
    qInstallMessageHandler(CaptureLog);
    domain::VelTorBridgeModel::RegisterMetaType();
    SetUpApplet(dir.filePath(QStringLiteral("VelTor")));
    QWebEngineProfile* profile = webview::EngineProfile::Create(settings);
    webview::UrlSchemes::Install(profile);
    result = RUN_ALL_TESTS();
    profile->removeAllUrlSchemeHandlers();
    webview::EngineProfile::Destroy();
  }
  if (result != 0) {
    QFile log(settings.log_file);
    if (log.open(QIODevice::ReadOnly)) std::printf("--- engine log\n%s\n", log.readAll().right(20000).constData());
  }
  return result;
}
