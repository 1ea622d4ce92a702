#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace veltor_test {

// A runtime program this process spawned, as any user of the machine sees it.
struct Runtime {
  pid_t pid = 0;
  std::string command_line;  // "/proc/<pid>/cmdline": the arguments, each ended by a zero byte
  nlohmann::json start;      // the first argument opened
};

// The processes whose parent is `parent` and that run `program` (a canonical path).
std::vector<pid_t> ChildrenRunning(pid_t parent, const std::filesystem::path& program);
// Children of this process that run `program` (a canonical path).
std::vector<Runtime> SpawnedRuntimes(const std::filesystem::path& program);
// The runtime among `runtimes` whose start names `appid`; null when none does.
const Runtime* RuntimeOf(const std::vector<Runtime>& runtimes, const std::string& appid);

// Every file of the day folders under the data root: the library's log, the runtimes' log
// and the engine's.
std::string AllLogs(const std::string& data_root);
// The records one runtime process wrote into its log.
std::string RuntimeRecords(const std::string& data_root, pid_t pid);

bool Gone(pid_t pid);

// Every process whose parent is this one: the children it started, and the orphans it took
// in as their subreaper.
std::vector<pid_t> Children();

// Makes this process the subreaper of its descendants: a child's children that outlive it
// become this process's. When the guard goes, after a failed test too, every child still
// there gets until `grace` to end by itself and is then killed; all are reaped, again for
// the orphans each killed child leaves (bounded). So nothing a test started, even below a
// child the test killed, outlives it holding the test's output open.
class OrphanGuard {
 public:
  explicit OrphanGuard(std::chrono::milliseconds grace = std::chrono::seconds(10));
  OrphanGuard(const OrphanGuard&) = delete;
  OrphanGuard& operator=(const OrphanGuard&) = delete;
  ~OrphanGuard();

  bool adopting() const { return adopting_; }

 private:
  std::chrono::milliseconds grace_;
  bool adopting_ = false;
};

// Ends the runtimes this process spawned: one quit request each, then a wait until each has
// ended. Whatever still runs when the guard goes, after a failed test too, is killed, so that
// no runtime outlives the test holding its output open.
class RuntimeGuard {
 public:
  explicit RuntimeGuard(std::filesystem::path program) : program_(std::move(program)) {}
  RuntimeGuard(const RuntimeGuard&) = delete;
  RuntimeGuard& operator=(const RuntimeGuard&) = delete;
  ~RuntimeGuard();

  bool QuitAll() const;

 private:
  std::filesystem::path program_;
};

}  // namespace veltor_test
