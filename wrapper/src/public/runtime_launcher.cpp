#include "runtime_launcher.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <system_error>
#include <thread>

#include "ipc_frame.h"
#include "json_read.h"
#include "local_server.h"
#include "runtime_watch.h"
#include "sealed_text.h"
#include "start_params.h"
#include "wrapper_log.h"

extern char** environ;

namespace com::quandrel::veltor::wrapper {
namespace {

// How long the watcher of an ended runtime waits for its links to be read to their end (a
// child of the runtime that kept the link open would keep it open longer).
constexpr std::chrono::milliseconds kLinkDrainLimit{5000};

constexpr std::array<const char*, 10> kAllowedNames = {
    "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "HOME", "USER", "LOGNAME", "LANG", "TZ",
    "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER"};
constexpr std::array<const char*, 4> kAllowedPrefixes = {"XDG_", "LC_", "QT_", "QTWEBENGINE_"};

bool IsAllowed(const std::string& entry) {
  const std::size_t equals = entry.find('=');
  if (equals == std::string::npos) return false;
  const std::string name = entry.substr(0, equals);
  for (const char* allowed : kAllowedNames) {
    if (name == allowed) return true;
  }
  for (const char* prefix : kAllowedPrefixes) {
    if (platform::StartsWith(name, prefix)) return true;
  }
  return false;
}

std::vector<char*> PointerList(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Waits for the runtime's end, tells the watch (while the process is still unreaped, so the
// watch never signals a process id that was reused), reports whether it had announced
// itself, and reaps it.
void WatchChild(pid_t pid, std::uint64_t token, std::function<void(bool announced)> on_exit) {
  auto watch = [pid, token, on_exit] {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    // What the runtime sent before it ended ("init" among it) is read first.
    if (!platform::WaitForLinksOfProcess(pid, kLinkDrainLimit)) {
      logger::Warn("links of runtime {} still open after its end", pid);
    }
    const bool announced = RuntimeWatch::Instance().Ended(token);
    // Before the reaping, so that whoever sees the runtime reaped sees its end handled.
    if (on_exit) on_exit(announced);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
      logger::Info("runtime {} exited with {}", pid, WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
      logger::Warn("runtime {} ended by signal {}", pid, WTERMSIG(status));
    }
  };
  try {
    std::thread(watch).detach();
  } catch (const std::system_error& error) {
    logger::Error("watcher thread not created for {}: {}", pid, error.what());
  }
}

}  // namespace

std::vector<std::string> AllowedEnvironment(char** environment) {
  std::vector<std::string> kept;
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    if (IsAllowed(*entry)) kept.emplace_back(*entry);
  }
  return kept;
}

std::vector<std::string> RuntimeArguments(const std::string& program, const std::string& sealed_start,
                                          const nlohmann::json& start) {
  std::vector<std::string> arguments{program, sealed_start};
  if (platform::JsonText(start, "enable_sandbox", "1") != "1") {
    arguments.emplace_back("--no-sandbox");
    arguments.emplace_back("--disable-gpu-sandbox");
  }
  return arguments;
}

bool StartAppletHelper(const nlohmann::json& start, const std::string& bundle_path,
                       std::function<void(bool announced)> on_exit, std::uint64_t watch_token) {
  RuntimeWatch& watch = RuntimeWatch::Instance();
  const std::uint64_t token = watch_token != 0 ? watch_token : watch.Add(platform::JsonText(start, "identify"));
  logger::Debug("StartAppletHelper params: {}", platform::DumpCompact(start));
  const std::optional<std::string> sealed = platform::SealText(platform::DumpCompact(CommandLineStartJson(start)));
  if (!sealed) {
    watch.Ended(token);
    return false;
  }
  const std::string program = bundle_path + kRuntimeInBundle;
  std::vector<std::string> arguments = RuntimeArguments(program, *sealed, start);
  std::vector<std::string> environment = AllowedEnvironment(environ);
  std::vector<char*> argv = PointerList(arguments);
  std::vector<char*> envp = PointerList(environment);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  const int result = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  if (result != 0) {
    watch.Ended(token);
    logger::Error("spawn of {} failed: {}", program, std::strerror(result));
    return false;
  }
  watch.SetPid(token, pid);
  WatchChild(pid, token, std::move(on_exit));
  return true;
}

}  // namespace com::quandrel::veltor::wrapper
