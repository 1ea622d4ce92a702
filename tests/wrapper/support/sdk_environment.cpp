/*
 * Builds the folder tree and environment variables for a test process, then reads back what the
 * library and the fake runtime leave there. setenv changes the whole process, so a second instance
 * would replace the variables of the first. The log and spawn readers keep no copy: a call reads
 * the files as they stand at that moment.
 */
#include "sdk_environment.h"

#include <stdlib.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <sstream>

#include "socket_folder.h"

namespace veltor_test {

namespace fs = std::filesystem;

SdkEnvironment::SdkEnvironment(const std::string& runtime_program) {
  const std::string home = root_ / "home";
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  // A runtime folder of the test's own: the library's socket goes there, never into /tmp.
  const std::string runtime_dir = root_ / "run";
  fs::create_directories(runtime_dir);
  // Replaces the folder's mode, leaving read, write and search to the owner alone.
  fs::permissions(runtime_dir, fs::perms::owner_all);
  ::setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
  ::unsetenv("VELTOR_DEBUG");
  // The constructor does not create this folder; LogText looks for the log below it.
  data_root_ = root_ / "data/VelTor";
  bundle_ = root_ / "VelTor.app";
  fs::create_directories(bundle_ + "/Contents/MacOS");
  fs::create_directories(bundle_ + "/Contents/Resources/scripts");
  fs::create_symlink(runtime_program, bundle_ + "/Contents/MacOS/VelTor");
}

void SdkEnvironment::WriteScript(const std::string& name, const nlohmann::json& steps) const {
  WriteFile(bundle_ + "/Contents/Resources/scripts/" + name + ".json", steps.dump());
}

nlohmann::json SdkEnvironment::StoreConfig() const {
  return nlohmann::json{{"appkey", "test-app-key-7f3a"},
                        {"secret", "test-secret-91c2"},
                        {"domain", "https://platform.invalid"},
                        {"exe_path", bundle_},
                        {"enable_sandbox", "0"}};
}

std::string SdkEnvironment::SocketPath() const {
  return com::quandrel::veltor::platform::RuntimeDirSocketFolder() + "/" + std::to_string(::getpid()) + ".sock";
}

// The folder name carries the local day of the call, as in logs_2024_03_09, so text logged before
// midnight is not found after it.
std::string SdkEnvironment::LogText() const {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char day[16] = {};
  std::strftime(day, sizeof(day), "%Y_%m_%d", &local);
  return ReadFile(data_root_ + "/logs_" + day + "/wrapper.log");
}

// One app id per line; with no spawns file yet, ReadFile gives empty text and the list is empty.
std::vector<std::string> SdkEnvironment::Spawns() const {
  std::vector<std::string> appids;
  std::istringstream lines(ReadFile(bundle_ + "/Contents/Resources/spawns"));
  for (std::string line; std::getline(lines, line);) appids.push_back(line);
  return appids;
}

}  // namespace veltor_test
