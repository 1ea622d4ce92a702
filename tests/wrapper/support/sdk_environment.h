#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "temp_dir.h"

namespace veltor_test {

// One test process's world: a private HOME, data folder and runtime folder (which holds
// the library's socket), and a runtime bundle whose program is the fake runtime. Made
// before the SDK library is loaded.
class SdkEnvironment {
 public:
  // `runtime_program` becomes <bundle>/Contents/MacOS/VelTor (a symbolic link).
  explicit SdkEnvironment(const std::string& runtime_program);

  const std::string& bundle() const { return bundle_; }
  const std::string& data_root() const { return data_root_; }
  std::string root() const { return root_.path(); }

  // The script the fake runtime plays for `name` (an applet id, "pending", "helper", "default").
  void WriteScript(const std::string& name, const nlohmann::json& steps) const;

  // A store configuration that starts runtimes from this bundle.
  nlohmann::json StoreConfig() const;

  // The socket path the library serves in this process.
  std::string SocketPath() const;

  // The library's log file of today.
  std::string LogText() const;

  // The app ids of the runtimes started from the bundle so far, in order (each notes itself
  // as its first act).
  std::vector<std::string> Spawns() const;

 private:
  TempDir root_;
  std::string bundle_;
  std::string data_root_;
};

}  // namespace veltor_test
