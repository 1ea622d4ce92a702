// One engine and one profile for every test of the binary; the fixtures are served from
// their built packages (and the built-in scripts from their sources).
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QWebEngineProfile>


#include "engine_test_run.h"
#include "fixture_scheme_handler.h"

namespace {
FixtureSchemeHandler* g_handler = nullptr;
}

FixtureSchemeHandler& TheFixtureHandler() { return *g_handler; }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QTemporaryDir dir;
  return veltor_test::RunWithEngine(argc, argv, veltor_test::EngineTestSettings(dir), [](QWebEngineProfile* profile) {
    FixtureSchemeHandler handler;
    g_handler = &handler;
    profile->installUrlSchemeHandler("velapp", &handler);
    const int result = RUN_ALL_TESTS();
    profile->removeAllUrlSchemeHandlers();
    return result;
  });
}
