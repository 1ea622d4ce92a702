#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace com::quandrel::veltor::wrapper {

// The runtimes this library spawned, from the spawn until their watcher has seen them end.
// A start returns 0 once its runtime runs, so the host waits for that runtime's lifecycle
// events; a runtime that can never reach the library (the host is out of descriptors, the
// runtime hangs before it connects) would leave the host waiting for ever. So a runtime
// must announce itself ("init" with the identify it was started with) within the bind time;
// one that does not is ended: SIGTERM, and SIGKILL once the grace has passed too. The
// watcher learns from Ended whether its runtime ever announced itself.
class RuntimeWatch {
 public:
  static constexpr std::chrono::milliseconds kBindTimeout{30000};
  static constexpr std::chrono::milliseconds kEndGrace{5000};

  static RuntimeWatch& Instance();

  RuntimeWatch() = default;
  // Waits for its deadline thread to leave (the process's watch is never destroyed).
  ~RuntimeWatch();
  RuntimeWatch(const RuntimeWatch&) = delete;
  RuntimeWatch& operator=(const RuntimeWatch&) = delete;

  // Watches a runtime about to be spawned with `identify` (before the spawn, so that an
  // announcement that comes at once is not missed); a token for SetPid and Ended.
  std::uint64_t Add(const std::string& identify);
  // The spawned runtime's process id.
  void SetPid(std::uint64_t token, pid_t pid);

  // A runtime announced itself with `identify` over a link whose peer is the process `pid`
  // (0 when unknown): the watched runtime of that identify and process has bound.
  void NoteBound(const std::string& identify, pid_t pid);

  // The watcher has seen the runtime of `token` end (or the spawn failed), and reaps it only
  // after this call, so no signal can reach a process id that was given to another process
  // meanwhile. True when the runtime had announced itself.
  bool Ended(std::uint64_t token);

  // The bind time and the grace of runtimes added from now on (tests shorten them).
  void SetTimes(std::chrono::milliseconds bind_timeout, std::chrono::milliseconds end_grace);

 private:
  enum class Stage { kWaiting, kTerminated, kKilled };
  struct Watched {
    pid_t pid = 0;
    std::string identify;
    bool bound = false;
    Stage stage = Stage::kWaiting;
    std::chrono::steady_clock::time_point deadline;
  };

  // Runs while a watched runtime has not announced itself; ends the ones past their time.
  void DeadlineLoop();
  void EndOverdue(Watched& watched);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::uint64_t, Watched> watched_;
  std::uint64_t next_token_ = 1;
  bool loop_running_ = false;
  bool stopping_ = false;
  std::chrono::milliseconds bind_timeout_ = kBindTimeout;
  std::chrono::milliseconds end_grace_ = kEndGrace;
};

}  // namespace com::quandrel::veltor::wrapper
