#pragma once

#include <string>

namespace com::quandrel::veltor::container {

// The three ways the sample container drives the SDK library. Each configures its stores,
// registers its callbacks and starts one applet; none of them waits. `remote_debug` opens the
// browser engine's debugging port of the runtimes it starts, which any local user can reach:
// only when the command line asks for it.
class SampleHost {
 public:
  // Stores "1" and "2" with the sample credentials; starts the terminal sample on store "2".
  static void RunTerminal(bool remote_debug);
  // Store "1"; starts the applet of a known nickname (see FindSampleAppId).
  static void RunKvx(const std::string& nickname, bool remote_debug);
  // Store "1" from the arguments; start parameters from config.json in the working folder.
  static void RunCustom(const std::string& app_key, const std::string& secret, const std::string& domain,
                        const std::string& app_id, const std::string& exe_path, bool remote_debug);
  // Starts another applet on store "1" (the API "navigate_to_mini_program").
  static void StartOnStoreOne(const std::string& app_id);

 private:
  // The runtime location from VELTOR_EXE_PATH; empty when unset.
  static std::string ExePath();
};

}  // namespace com::quandrel::veltor::container
