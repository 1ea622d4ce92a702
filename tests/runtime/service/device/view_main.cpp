// One engine and one profile for the view tests: the built-in scripts and test pages served
// under "velapp://local" by the end-to-end fixtures' handler, the applet's files and package
// ranges by the runtime's own "velfile" and "velrequest" handler.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QWebEngineProfile>
#include <cstdio>

#include "engine/engine_bootstrap.h"
#include "engine/engine_profile.h"
#include "fixture_scheme_handler.h"
#include "webview/scheme_handler_factory.h"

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
  qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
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
    webview::SchemeHandlerFactory files;
    profile->installUrlSchemeHandler("velapp", &handler);
    profile->installUrlSchemeHandler("velfile", &files);
    profile->installUrlSchemeHandler("velrequest", &files);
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
