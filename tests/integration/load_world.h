#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "load_host.h"
#include "sdk_environment.h"
#include "sdk_library.h"
#include "temp_dir.h"

namespace veltor_test {

// What the host process holds at one moment.
struct ProcessFigures {
  std::size_t heap_in_use = 0;  // bytes the allocator has handed out and not got back
  std::size_t rss_kib = 0;
  std::size_t threads = 0;
  std::size_t descriptors = 0;
};
ProcessFigures MeasureProcess();

// One load test's world, made before the SDK library is loaded: a private environment whose
// runtime program is the Python load peer (tools/link_peer/load_peer.py), the library, and
// the host's side (LoadHost). Runtimes are either links of one swarm process the test starts
// itself, or runtime processes the library spawns for veltor_start_applet; both follow a
// plan (see load_peer.py) and report what they saw.
class LoadWorld {
 public:
  static constexpr char kStore[] = "store-load";

  // Without `runtime_dir` the library finds no XDG_RUNTIME_DIR and keeps its socket in a
  // temporary folder of its own under /tmp.
  explicit LoadWorld(bool runtime_dir = true);
  ~LoadWorld();

  // Sets the store up; its helper-mode runtime (a plain load peer) has bound when it returns.
  bool Init();

  // Plans for spawned runtimes are read by the runtime program from this folder.
  void WritePlan(const nlohmann::json& plan) const;
  // The report a spawned runtime wrote (null when it wrote none: killed, or never ran).
  nlohmann::json SpawnedReport(const std::string& appid) const;

  // Starts one swarm process playing `plans`; its pid.
  pid_t StartSwarm(const std::vector<nlohmann::json>& plans);
  // Waits for the swarm's end and returns its reports (null at the limit).
  nlohmann::json SwarmReports(pid_t swarm, std::chrono::seconds limit);

  // Removes the world's folders (the library may still write into them; it writes into
  // nothing then).
  void RemoveFolders();

  LoadHost& host() { return *host_; }
  SdkLibrary& sdk() { return *sdk_; }
  const SdkEnvironment& env() const { return *env_; }
  std::string plans_dir() const { return plans_dir_; }

 private:
  std::unique_ptr<TempDir> launcher_dir_;
  std::unique_ptr<SdkEnvironment> env_;
  std::unique_ptr<SdkLibrary> sdk_;
  std::unique_ptr<LoadHost> host_;
  std::string key_file_;
  std::string plans_dir_;
  int swarms_ = 0;
  std::map<pid_t, std::string> swarm_reports_;
};

// The world of the test process, made by its main before any test runs.
LoadWorld& World();

// The host process of a test that watches a host from outside (see its test file).
int RunHostChild(const std::string& mode);

}  // namespace veltor_test
