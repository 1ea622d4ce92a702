/*
 * Starts one engine for a test binary and runs the tests inside it. The platform choice and
 * Prepare come before the application exists; the profile is made after the application and
 * destroyed before it. When preparing fails, no test runs and the result is 1. Callers take
 * settings from EngineTestSettings and may change them before handing them to RunWithEngine.
 */
#include "engine_test_run.h"

#include <QApplication>
#include <QFile>
#include <QTcpServer>

#include <cstdio>

#include "engine/engine_bootstrap.h"
#include "engine/engine_profile.h"

namespace veltor_test {

namespace webview = com::quandrel::veltor::webview;

int FreeLocalPort() {
  QTcpServer probe;
  // Port 0 lets the system choose a free port. The probe closes on return, which frees the port
  // for the engine; 0 means that listening failed.
  return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

webview::EngineSettings EngineTestSettings(const QTemporaryDir& dir, const QString& cache_folder) {
  webview::EngineSettings settings;
  settings.browser_subprocess_path = QStringLiteral(VELTOR_HELPER_PATH);
  settings.log_file = dir.filePath(QStringLiteral("cef.log"));
  settings.cache_path = dir.filePath(cache_folder);
  return settings;
}

int RunWithEngine(int argc, char** argv, const webview::EngineSettings& settings,
                  const std::function<int(QWebEngineProfile*)>& run) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  const webview::EngineBootstrap::Outcome outcome = webview::EngineBootstrap::Prepare(settings, argc, argv);
  if (!outcome.helper_found || !outcome.log_redirected) {
    std::printf("engine set-up failed: helper %d, log %d\n", outcome.helper_found, outcome.log_redirected);
    return 1;
  }
  int result = 1;
  {
    QApplication app(argc, argv);
    QWebEngineProfile* profile = webview::EngineProfile::Create(settings);
    result = run(profile);
    webview::EngineProfile::Destroy();
  }
  if (result != 0) {
    QFile log(settings.log_file);
    if (log.open(QIODevice::ReadOnly)) std::printf("--- engine log\n%s\n", log.readAll().right(20000).constData());
  }
  return result;
}

}  // namespace veltor_test
