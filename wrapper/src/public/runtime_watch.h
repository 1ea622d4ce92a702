#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace com::quandrel::veltor::wrapper {

// The runtimes this library spawned, from the spawn until their watcher has seen them end.
// A start returns 0 once its runtime runs, so the host waits for that runtime's lifecycle
// events; a runtime that can never reach the library (the host is out of descriptors, the
// runtime hangs before it connects) would leave the host waiting for ever. So a runtime
// must announce itself ("init") within the bind time; one that does not is ended: SIGTERM,
// and SIGKILL once the grace has passed too. A runtime is known by its process as well as by
// the identify it was started with, since a runtime may announce another one (a QR code
// names its applet only once the runtime has resolved it). A runtime that was told to close,
// or whose link ended, must end within the close time, or it is ended the same way: while
// it lives it holds its applet's single-instance lock, so no new runtime of that applet
// could start. The watcher learns from Ended whether its runtime ever announced itself.
class RuntimeWatch {
 public:
  static constexpr std::chrono::milliseconds kBindTimeout{30000};
  static constexpr std::chrono::milliseconds kCloseTimeout{10000};
  static constexpr std::chrono::milliseconds kEndGrace{5000};
  // What the watcher may still take after the end of a closing runtime before it calls Ended
  // (its links read to their end).
  static constexpr std::chrono::milliseconds kReapAllowance{6000};

  static RuntimeWatch& Instance();

  RuntimeWatch() = default;
  // Waits for its deadline thread to leave (the process's watch is never destroyed).
  ~RuntimeWatch();
  RuntimeWatch(const RuntimeWatch&) = delete;
  RuntimeWatch& operator=(const RuntimeWatch&) = delete;

  // Watches a runtime about to be spawned with `identify` for the applet `appid` (empty for a
  // QR code, a pre-start or the helper runtime): from now until it announces that applet or
  // ends, the applet counts as starting. Called before the spawn, so that an announcement
  // that comes at once is not missed; a token for SetPid and Ended. A start that does not
  // spawn after all gives the token back with Ended.
  std::uint64_t Add(const std::string& identify, const std::string& appid = std::string());
  // The spawned runtime's process id.
  void SetPid(std::uint64_t token, pid_t pid);

  // The identify the runtime of process `pid` was started with (the name of its parameter
  // file); `announced` when the process is not one this library spawned.
  std::string StartIdentify(const std::string& announced, pid_t pid);

  // A runtime announced itself as `appid` with `identify` over a link whose peer is the
  // process `pid` (0 when unknown): the watched runtime of that process, else the one of that
  // identify, has bound, and runs `appid` from now on.
  void NoteBound(const std::string& identify, pid_t pid, const std::string& appid = std::string());

  // The pre-started runtime of process `pid` is being handed `appid` (empty: the hand-over
  // failed): it is starting that applet until it announces it or ends.
  void NoteHandover(pid_t pid, const std::string& appid);

  // The runtime of process `pid` was told to close, or its link ended: it has the close time
  // (and the grace after SIGTERM) to end.
  void NoteClosing(pid_t pid);

  // A runtime was started or handed `appid` and has neither announced it nor ended.
  bool Starting(const std::string& appid);

  // Waits while a runtime that announced `appid` is closing and has not ended; false when
  // one still lives after `limit`.
  bool WaitWhileClosing(const std::string& appid, std::chrono::milliseconds limit);
  // Long enough for any closing runtime to end: the close time, the grace and the reaping.
  std::chrono::milliseconds ClosingLimit();

  // True while the runtime of `token` has not ended.
  bool Alive(std::uint64_t token);

  // The watcher has seen the runtime of `token` end (or the spawn failed), and reaps it only
  // after this call, so no signal can reach a process id that was given to another process
  // meanwhile. True when the runtime had announced itself.
  bool Ended(std::uint64_t token);

  // The times of runtimes added or closing from now on (tests shorten them).
  void SetTimes(std::chrono::milliseconds bind_timeout, std::chrono::milliseconds end_grace,
                std::chrono::milliseconds close_timeout = kCloseTimeout);

 private:
  enum class Stage { kRunning, kTerminated, kKilled };
  struct Watched {
    pid_t pid = 0;
    std::string identify;  // the one it was started with
    std::string starting;  // the applet it was started or handed for, until it announces it
    std::string applet;    // the applet it announced
    bool bound = false;
    bool closing = false;
    Stage stage = Stage::kRunning;
    std::chrono::steady_clock::time_point deadline;
  };

  // Under the lock: the watched runtime of process `pid`; null for 0 or a process not ours.
  Watched* ByPid(pid_t pid);
  static void Bind(Watched& watched, const std::string& appid);
  // Runs while a watched runtime is timed (not announced yet, or closing); ends the ones
  // past their time.
  void DeadlineLoop();
  void EndOverdue(Watched& watched);
  void StartLoop();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::uint64_t, Watched> watched_;
  // Announcements by processes not known yet: a runtime that announced itself before its
  // spawn returned (process id, applet).
  std::vector<std::pair<pid_t, std::string>> early_;
  std::uint64_t next_token_ = 1;
  bool loop_running_ = false;
  bool stopping_ = false;
  std::chrono::milliseconds bind_timeout_ = kBindTimeout;
  std::chrono::milliseconds end_grace_ = kEndGrace;
  std::chrono::milliseconds close_timeout_ = kCloseTimeout;
};

}  // namespace com::quandrel::veltor::wrapper
