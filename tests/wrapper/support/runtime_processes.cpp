#include "runtime_processes.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <thread>

#include "event_waits.h"
#include "sealed_text.h"
#include "temp_dir.h"

namespace veltor_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

json OpenSealedJson(const std::string& sealed) {
  const std::optional<std::string> plain = com::quandrel::veltor::platform::OpenSealedText(sealed);
  return plain ? json::parse(*plain, nullptr, false) : json();
}

pid_t ParentOf(const fs::path& proc_entry) {
  // The command name in parentheses may hold blanks; the state and the parent follow it.
  const std::string stat = ReadFile(proc_entry / "stat");
  std::istringstream rest(stat.substr(stat.rfind(')') + 1));
  char state = 0;
  pid_t parent = 0;
  rest >> state >> parent;
  return parent;
}

}  // namespace

std::vector<pid_t> ChildrenRunning(pid_t parent, const fs::path& program) {
  std::vector<pid_t> found;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    if (fs::read_symlink(entry.path() / "exe", error) != program || ParentOf(entry.path()) != parent) continue;
    found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

std::vector<Runtime> SpawnedRuntimes(const fs::path& program) {
  std::vector<Runtime> found;
  for (const pid_t pid : ChildrenRunning(::getpid(), program)) {
    const fs::path entry = fs::path("/proc") / std::to_string(pid);
    Runtime runtime;
    runtime.pid = pid;
    runtime.command_line = ReadFile(entry / "cmdline");
    // A spawn returns once the child has let go of this process's memory, a moment before the
    // new program's arguments are in place: until then its command line reads empty. No event
    // marks the end of that step, so look again every millisecond, a bounded number of times
    // (a runtime that has already ended keeps an empty one).
    for (int look = 0; runtime.command_line.empty() && look < 500 && !Gone(runtime.pid); ++look) {
      ::usleep(1000);
      runtime.command_line = ReadFile(entry / "cmdline");
    }
    const std::string::size_type first = runtime.command_line.find('\0') + 1;
    runtime.start = OpenSealedJson(runtime.command_line.substr(first, runtime.command_line.find('\0', first) - first));
    found.push_back(std::move(runtime));
  }
  return found;
}

const Runtime* RuntimeOf(const std::vector<Runtime>& runtimes, const std::string& appid) {
  for (const Runtime& runtime : runtimes) {
    if (runtime.start.is_object() && runtime.start.value("app_id", "") == appid) return &runtime;
  }
  return nullptr;
}

std::string AllLogs(const std::string& data_root) {
  std::string text;
  std::error_code error;
  for (const fs::directory_entry& folder : fs::directory_iterator(data_root, error)) {
    if (folder.path().filename().string().rfind("logs_", 0) != 0) continue;
    for (const fs::directory_entry& file : fs::directory_iterator(folder.path(), error)) text += ReadFile(file.path());
  }
  return text;
}

std::string RuntimeRecords(const std::string& data_root, pid_t pid) {
  const std::string tag = "<" + std::to_string(pid) + ":0x";
  std::istringstream lines(AllLogs(data_root));
  std::string records;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(tag) != std::string::npos) records += line + "\n";
  }
  return records;
}

bool Gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

std::vector<pid_t> Children() {
  std::vector<pid_t> found;
  const pid_t self = ::getpid();
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (ParentOf(entry.path()) == self) found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

OrphanGuard::OrphanGuard(std::chrono::milliseconds grace)
    : grace_(grace), adopting_(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0) {}

OrphanGuard::~OrphanGuard() {
  const auto reap = [] {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    return Children();
  };
  // A bounded look for the children's own ends.
  const auto deadline = std::chrono::steady_clock::now() + grace_;
  while (!reap().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Then the rest; each killed child may leave children of its own, which come here in turn.
  for (int round = 0; round < 100; ++round) {
    const std::vector<pid_t> children = reap();
    if (children.empty()) return;
    for (pid_t child : children) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
  }
}

RuntimeGuard::~RuntimeGuard() {
  if (QuitAll()) return;
  for (const Runtime& runtime : SpawnedRuntimes(program_)) ::kill(runtime.pid, SIGKILL);
}

bool RuntimeGuard::QuitAll() const {
  const std::vector<Runtime> running = SpawnedRuntimes(program_);
  for (const Runtime& runtime : running) ::kill(runtime.pid, SIGTERM);
  return std::all_of(running.begin(), running.end(),
                     [](const Runtime& runtime) { return WaitForProcessEnd(runtime.pid); });
}

}  // namespace veltor_test
