#pragma once

#include <QStringList>

#include "engine/engine_settings.h"

namespace com::quandrel::veltor::webview {

// Everything the engine needs before the application object exists: its command-line
// switches and environment, its log file, the custom schemes and the shared GL contexts.
class EngineBootstrap {
 public:
  // What Prepare found, for the caller to log (the engine code itself logs nothing).
  struct Outcome {
    bool helper_found = false;       // false: the engine uses its own default subprocess
    bool log_redirected = false;     // false: the log file could not be opened
    bool sandbox_disabled = false;   // true: running as root, where the sandbox cannot start
  };

  // The switches for the engine's command line: the program's engine switches, the
  // background-timer switches, the locale, engine logging when there is a log file, then
  // the switches `inherited` already carried (from the environment) and the switches of
  // the program's own command line `argv`, which the engine would otherwise ignore once
  // the environment carries switches. Later switches win. Remote-debugging switches of
  // either are dropped: debugging is opened by the start's setting alone (Prepare), on the
  // port that setting names.
  static QStringList ChromiumFlags(const EngineSettings& settings, const QString& inherited,
                                   int argc, const char* const* argv);

  // Sets the engine's environment from `settings`, sends standard error (which the
  // subprocesses inherit) into the log file, registers the custom schemes and turns on
  // shared GL contexts. Call once, before the application object is created.
  static Outcome Prepare(const EngineSettings& settings, int argc, const char* const* argv);
};

}  // namespace com::quandrel::veltor::webview
