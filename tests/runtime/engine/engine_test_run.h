#pragma once

#include <QString>
#include <QTemporaryDir>
#include <functional>

#include "engine/engine_settings.h"

class QWebEngineProfile;

namespace veltor_test {

// A port that no listener on 127.0.0.1 holds right now, for the engine's debugging server.
int FreeLocalPort();

// Settings of a test engine: the helper program, and the engine log and the profile's cache
// (under `cache_folder`) in `dir`.
com::quandrel::veltor::webview::EngineSettings EngineTestSettings(const QTemporaryDir& dir,
                                                                  const QString& cache_folder = QStringLiteral("cache"));

// Runs a test binary with one engine and one profile. Without a display (a plain ctest run)
// the engine renders off screen. `run` gets the profile once the application exists, runs the
// tests and returns their result; the profile goes after it. A failed run prints the end of
// the engine log, where the engine's standard error went.
int RunWithEngine(int argc, char** argv, const com::quandrel::veltor::webview::EngineSettings& settings,
                  const std::function<int(QWebEngineProfile*)>& run);

}  // namespace veltor_test
