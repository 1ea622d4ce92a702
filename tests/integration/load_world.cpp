/*
 * Builds the private environment the load tests run in and measures the host process. The
 * constructor writes the key file, the plans folder and a Python launcher before it loads the
 * library and makes the host on top of it. Plans go out as JSON files, one per spawned runtime or
 * one for a whole swarm, and reports come back the same way. Init must succeed before applets are
 * started.
 */
#include "load_world.h"

#include <dirent.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include <veltor/veltor_settings.h>

#include "event_waits.h"

// POSIX leaves this declaration to the program; StartSwarm hands it on so that the swarm inherits
// this process's environment.
extern char** environ;

namespace veltor_test {
namespace {

using nlohmann::json;

// Skips names with a leading dot, which drops "." and ".."; a folder that cannot be opened counts
// as 0.
std::size_t CountEntries(const char* folder) {
  std::size_t count = 0;
  if (DIR* dir = ::opendir(folder)) {
    while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.' ? 1 : 0;
    ::closedir(dir);
  }
  return count;
}

std::size_t ResidentKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // stoul skips the blanks and stops at the unit: "VmRSS:   5120 kB" gives 5120.
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  }
  return 0;
}

void SdkReady(void* user_data) {
  auto* ready = static_cast<std::promise<void>*>(user_data);
  // A promise takes one value only; a second call on the same one would throw.
  ready->set_value();
}

}  // namespace

ProcessFigures MeasureProcess() {
  ProcessFigures figures;
  const struct mallinfo2 info = ::mallinfo2();
  // uordblks leaves out blocks the allocator mapped directly, so hblkhd adds them.
  figures.heap_in_use = info.uordblks + info.hblkhd;
  figures.rss_kib = ResidentKib();
  figures.threads = CountEntries("/proc/self/task");
  figures.descriptors = CountEntries("/proc/self/fd") - 1;  // the listing's own
  return figures;
}

LoadWorld::LoadWorld(bool runtime_dir) {
  launcher_dir_ = std::make_unique<TempDir>();
  const std::string launcher = *launcher_dir_ / "load_runtime";
  env_ = std::make_unique<SdkEnvironment>(launcher);
  if (!runtime_dir) ::unsetenv("XDG_RUNTIME_DIR");
  key_file_ = env_->bundle() + "/Contents/Resources/content_key";
  WriteFile(key_file_, com::quandrel::veltor::settings::kContentKey);
  plans_dir_ = env_->bundle() + "/Contents/Resources/plans";
  std::filesystem::create_directories(plans_dir_);
  // The script passes on its own arguments with the key file and plans folder, and exits with the
  // peer's result.
  WriteFile(launcher, "#!/usr/bin/python3\nimport sys\nsys.path.insert(0, \"" VELTOR_LINK_PEER_DIR "\")\n"
                      "import load_peer\nsys.exit(load_peer.run_runtime(sys.argv, \"" + key_file_ + "\", \"" +
                      plans_dir_ + "\"))\n");
  // Without the execute permission the script could not be started as a program.
  std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
  sdk_ = std::make_unique<SdkLibrary>(VELTOR_SDK_LIBRARY);
  host_ = std::make_unique<LoadHost>(*sdk_);
}

// The host goes first: its destructor joins threads that still call through the library.
LoadWorld::~LoadWorld() { host_.reset(); }

void LoadWorld::RemoveFolders() {
  // With an error code, a failed removal is ignored instead of thrown.
  std::error_code ignored;
  std::filesystem::remove_all(env_->root(), ignored);
  std::filesystem::remove_all(launcher_dir_->path(), ignored);
}

bool LoadWorld::Init() {
  static std::promise<void> ready;  // the library may call it after this world is gone
  // Registered before the init call, so that readiness cannot come unheard. Init works once per
  // process, as the static promise gives out its future only once.
  sdk_->veltor_sdk_lifecycle(SdkReady, &ready);
  if (sdk_->veltor_init_with_json(kStore, env_->StoreConfig().dump().c_str()) != VELTOR_OK) return false;
  return ready.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
}

void LoadWorld::WritePlan(const json& plan) const {
  // For applet "abc" the plan is abc.json, and SpawnedReport reads abc.json.report.
  WriteFile(plans_dir_ + "/" + plan.value("appid", "") + ".json", plan.dump());
}

json LoadWorld::SpawnedReport(const std::string& appid) const {
  const std::string text = ReadFile(plans_dir_ + "/" + appid + ".json.report");
  return text.empty() ? json() : json::parse(text, nullptr, false);
}

pid_t LoadWorld::StartSwarm(const std::vector<json>& plans) {
  // The running number keeps the files of several swarms apart: swarm1.json, swarm2.json.
  const std::string name = std::to_string(++swarms_);
  const std::string plan_file = *launcher_dir_ / ("swarm" + name + ".json");
  WriteFile(plan_file, json(plans).dump());
  const std::string report_file = *launcher_dir_ / ("swarm" + name + ".report");
  std::vector<std::string> arguments{"/usr/bin/python3", VELTOR_LINK_PEER_DIR "/load_peer.py", "swarm",
                                     env_->SocketPath(), key_file_, plan_file, report_file};
  std::vector<char*> argv;
  // These pointers lead into the strings of `arguments`, which must stay unchanged until the
  // spawn; the list has to end with a null.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // SwarmReports takes the 0 of a failed spawn and returns null for it.
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 0;
  swarm_reports_[pid] = report_file;
  return pid;
}

json LoadWorld::SwarmReports(pid_t swarm, std::chrono::seconds limit) {
  if (swarm <= 0 || !WaitForProcessEnd(swarm, limit)) return json();
  int status = 0;
  ::waitpid(swarm, &status, 0);
  // Read only after the process has ended, when it can write no more.
  const std::string text = ReadFile(swarm_reports_[swarm]);
  return text.empty() ? json() : json::parse(text, nullptr, false);
}

}  // namespace veltor_test
