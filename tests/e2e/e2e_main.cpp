// One engine and one profile for every test of the binary; the fixtures are served from
// their built packages (and the built-in scripts from their sources).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QWebEngineProfile>

#include <cstdio>

#include "engine/engine_bootstrap.h"
#include "engine/engine_profile.h"
#include "fixture_scheme_handler.h"

namespace webview = com::quandrel::veltor::webview;

namespace {
FixtureSchemeHandler* g_handler = nullptr;
}

FixtureSchemeHandler& TheFixtureHandler() { return *g_handler; }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QTemporaryDir dir;
  webview::EngineSettings settings;
  settings.browser_subprocess_path = QStringLiteral(VELTOR_HELPER_PATH);
  settings.log_file = dir.filePath(QStringLiteral("cef.log"));
  settings.cache_path = dir.filePath(QStringLiteral("cache"));
  const webview::EngineBootstrap::Outcome outcome = webview::EngineBootstrap::Prepare(settings, argc, argv);
  if (!outcome.log_redirected) return 1;
  int result = 1;
  {
    QApplication app(argc, argv);
    QWebEngineProfile* profile = webview::EngineProfile::Create(settings);
    FixtureSchemeHandler handler;
    g_handler = &handler;
    profile->installUrlSchemeHandler("velapp", &handler);
    result = RUN_ALL_TESTS();
    profile->removeAllUrlSchemeHandlers();
    webview::EngineProfile::Destroy();
  }
  if (result != 0) {
    QFile log(settings.log_file);
    if (log.open(QIODevice::ReadOnly)) std::printf("--- engine log\n%s\n", log.readAll().constData());
  }
  return result;
}
