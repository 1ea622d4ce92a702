// One engine and one profile for the view tests: the built-in scripts and test pages served
// under "velapp://local" by the end-to-end fixtures' handler, the applet's files and package
// ranges by the runtime's own "velfile" and "velrequest" handler.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QWebEngineProfile>

#include "engine_test_run.h"
#include "fixture_scheme_handler.h"
#include "webview/scheme_handler_factory.h"

namespace webview = com::quandrel::veltor::webview;

namespace {
FixtureSchemeHandler* g_handler = nullptr;
}

FixtureSchemeHandler& TheFixtureHandler() { return *g_handler; }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QTemporaryDir dir;
  qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
  return veltor_test::RunWithEngine(argc, argv, veltor_test::EngineTestSettings(dir), [](QWebEngineProfile* profile) {
    FixtureSchemeHandler handler;
    g_handler = &handler;
    webview::SchemeHandlerFactory files;
    profile->installUrlSchemeHandler("velapp", &handler);
    profile->installUrlSchemeHandler("velfile", &files);
    profile->installUrlSchemeHandler("velrequest", &files);
    const int result = RUN_ALL_TESTS();
    profile->removeAllUrlSchemeHandlers();
    return result;
  });
}
