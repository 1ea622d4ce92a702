#pragma once

#include <QString>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/engine_settings.h"

namespace com::quandrel::veltor::util {
class GuardFile;
}  // namespace com::quandrel::veltor::util

namespace com::quandrel::veltor::service {

class VelTorBootConfig;

// The answer of the boot: whether the program goes on to its application, and the
// decoded start parameters (null when there were none).
struct BootResult {
  bool ok = false;
  nlohmann::json params;
};

// The process-wide boot object: decodes and checks the start parameters, sets up logging,
// takes the single-instance lock (held by InstanceGuard until the window closes or the
// process ends) and prepares the browser engine.
class AppBootstrap {
 public:
  static constexpr const char* kSdkVersion = "1.7.3";

  static AppBootstrap& Instance();
  ~AppBootstrap();
  AppBootstrap(const AppBootstrap&) = delete;
  AppBootstrap& operator=(const AppBootstrap&) = delete;

  // Runs before the application object exists and fills `config` from the start
  // parameters in argv[1]. A process started as an engine subprocess ends in here.
  BootResult Boot(int argc, char** argv, VelTorBootConfig& config);

  // Creates the engine's profile once the application object exists, when the boot
  // prepared the engine (a helper-mode runtime has none); StopEngine destroys it after
  // the event loop, once every page is gone.
  void StartEngine();
  void StopEngine();

  // No start parameters: nothing, or an object or array without members.
  static bool IsEmptyParams(const nlohmann::json& params);

 private:
  AppBootstrap();

  // The part of the boot that only the browser process runs, from the log set-up on.
  BootResult BootBrowser(int argc, char** argv, VelTorBootConfig& config, const nlohmann::json& params);
  // The browser process's engine settings: debugging port, helper program, engine log.
  void FillEngineSettings(VelTorBootConfig& config, const std::string& user_agent);
  // Prepares the engine's environment before the application object exists; logs what
  // it found.
  void PrepareEngine(int argc, char** argv);

  webview::EngineSettings engine_settings_;
  bool engine_prepared_ = false;
};

}  // namespace com::quandrel::veltor::service
