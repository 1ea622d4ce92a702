/*
 * Follows each runtime from before its spawn to its end and signals those that miss a deadline.
 * Add makes the entry, SetPid gives it a process id, NoteBound marks it as announced and Ended
 * takes it out. A detached thread in DeadlineLoop sleeps until the nearest deadline and moves an
 * overdue runtime from SIGTERM to SIGKILL; it stops when nothing is timed, and Add or NoteClosing
 * starts it again. The entries are guarded by mutex_, and changed_ wakes both that thread and the
 * callers that wait for a change.
 */
#include "runtime_watch.h"

#include <signal.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "no_destructor.h"
#include "wrapper_log.h"

namespace com::quandrel::veltor::wrapper {

namespace {

constexpr std::chrono::milliseconds kSpawnRecheck{10};
constexpr std::size_t kEarlyLimit = 32;

bool IsPendingId(const std::string& appid) { return appid.rfind("pending_", 0) == 0; }

}  // namespace

RuntimeWatch& RuntimeWatch::Instance() {
  static utils::NoDestructor<RuntimeWatch> watch;
  return *watch;
}

RuntimeWatch::~RuntimeWatch() {
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
  // The loop thread is detached but uses this object's members, so they may go only after it has
  // cleared loop_running_.
  changed_.wait(lock, [this] { return !loop_running_; });
}

std::uint64_t RuntimeWatch::Add(const std::string& identify, const std::string& appid) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::uint64_t token = next_token_++;
  Watched watched;
  watched.identify = identify;
  watched.starting = appid;
  // Counted from here, so the time the spawn itself takes is part of the limit.
  watched.deadline = std::chrono::steady_clock::now() + bind_timeout_;
  watched_[token] = std::move(watched);
  StartLoop();
  changed_.notify_all();
  return token;
}

// Under the lock.
void RuntimeWatch::StartLoop() {
  if (loop_running_) return;
  try {
    std::thread([this] { DeadlineLoop(); }).detach();
    loop_running_ = true;
  } catch (const std::system_error& error) {
    // The runtimes still run and are reaped; only their times are not kept.
    logger::Error("runtime deadline thread not created: {}", error.what());
  }
}

void RuntimeWatch::SetPid(std::uint64_t token, pid_t pid) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = watched_.find(token);
  if (found == watched_.end()) return;
  found->second.pid = pid;
  // A runtime can announce itself before its spawner gets here. NoteBound then kept the
  // announcement under the process id, and it is applied now.
  auto early = std::find_if(early_.begin(), early_.end(), [pid](const auto& entry) { return entry.first == pid; });
  if (early != early_.end()) {
    Bind(found->second, early->second);
    early_.erase(early);
  }
  changed_.notify_all();
}

RuntimeWatch::Watched* RuntimeWatch::ByPid(pid_t pid) {
  // Entries still being spawned hold 0, so a search for 0 would match one of them.
  if (pid == 0) return nullptr;
  for (auto& [token, watched] : watched_) {
    if (watched.pid == pid) return &watched;
  }
  return nullptr;
}

// Being bound ends the announcement limit, as the loop times only unbound or closing entries. A
// real applet id also moves the entry from `starting`, which Starting checks, to `applet`, which
// WaitWhileClosing checks.
void RuntimeWatch::Bind(Watched& watched, const std::string& appid) {
  watched.bound = true;
  // A pre-started runtime first announces its pending name; an applet it was handed is
  // still to come then.
  if (appid.empty() || IsPendingId(appid)) return;
  watched.applet = appid;
  watched.starting.clear();
}

// For a known process the identify given to Add wins over the announced one.
std::string RuntimeWatch::StartIdentify(const std::string& announced, pid_t pid) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Watched* watched = ByPid(pid);
  return watched != nullptr ? watched->identify : announced;
}

void RuntimeWatch::NoteBound(const std::string& identify, pid_t pid, const std::string& appid) {
  std::lock_guard<std::mutex> lock(mutex_);
  changed_.notify_all();
  if (Watched* watched = ByPid(pid)) {
    Bind(*watched, appid);
    return;
  }
  bool found = false;
  for (auto& [token, watched] : watched_) {
    // Another runtime of the same identify (an earlier one, still announcing itself) does
    // not speak for this one.
    const bool same_process = pid == 0 || watched.pid == 0;
    // An announcement from process 500 does not bind an entry that already has process 400, but
    // does bind one that has no process id yet.
    if (!identify.empty() && watched.identify == identify && same_process) {
      Bind(watched, appid);
      found = true;
    }
  }
  if (found || pid == 0) return;
  // The oldest announcement is dropped at 32, so those whose process never reaches SetPid cannot
  // pile up.
  if (early_.size() >= kEarlyLimit) early_.erase(early_.begin());
  early_.emplace_back(pid, appid);
}

void RuntimeWatch::NoteHandover(pid_t pid, const std::string& appid) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Watched* watched = ByPid(pid)) watched->starting = appid;
  changed_.notify_all();
}

void RuntimeWatch::NoteClosing(pid_t pid) {
  std::lock_guard<std::mutex> lock(mutex_);
  Watched* watched = ByPid(pid);
  // A repeated close returns here and so cannot push the deadline back.
  if (watched == nullptr || watched->closing) return;
  watched->closing = true;
  // A runtime already sent SIGTERM keeps its deadline, so a late close does not delay SIGKILL.
  if (watched->stage == Stage::kRunning) {
    const auto close_deadline = std::chrono::steady_clock::now() + close_timeout_;
    // With 3 s left to announce itself and 10 s allowed for closing, an unbound runtime keeps the
    // 3 s.
    watched->deadline = watched->bound ? close_deadline : std::min(watched->deadline, close_deadline);
  }
  // The loop may have stopped, since bound runtimes that are not closing are not timed.
  StartLoop();
  changed_.notify_all();
}

bool RuntimeWatch::Starting(const std::string& appid) {
  if (appid.empty()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(watched_.begin(), watched_.end(),
                     [&](const auto& entry) { return entry.second.starting == appid; });
}

bool RuntimeWatch::WaitWhileClosing(const std::string& appid, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Returns false when the limit passes with the applet still closing. An empty id matches no
  // entry and returns true at once.
  return changed_.wait_for(lock, limit, [&] {
    return std::none_of(watched_.begin(), watched_.end(), [&](const auto& entry) {
      return entry.second.closing && !appid.empty() && entry.second.applet == appid;
    });
  });
}

std::chrono::milliseconds RuntimeWatch::ClosingLimit() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The stages of a forced end added up: the close limit, the grace after SIGTERM and an allowance
  // for the reaping.
  return close_timeout_ + end_grace_ + kReapAllowance;
}

bool RuntimeWatch::Alive(std::uint64_t token) {
  std::lock_guard<std::mutex> lock(mutex_);
  return watched_.count(token) != 0;
}

bool RuntimeWatch::Ended(std::uint64_t token) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = watched_.find(token);
  // An unknown or already ended token gives the same answer as a runtime that never announced
  // itself.
  if (found == watched_.end()) return false;
  const bool bound = found->second.bound;
  watched_.erase(found);
  changed_.notify_all();
  return bound;
}

void RuntimeWatch::SetTimes(std::chrono::milliseconds bind_timeout, std::chrono::milliseconds end_grace,
                            std::chrono::milliseconds close_timeout) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Deadlines already set keep their old limits; the new grace applies to the next SIGTERM.
  bind_timeout_ = bind_timeout;
  end_grace_ = end_grace;
  close_timeout_ = close_timeout;
}

// Under the lock, so the runtime is not reaped yet: its process id is still its own.
void RuntimeWatch::EndOverdue(Watched& watched) {
  if (watched.stage == Stage::kRunning) {
    if (watched.closing) {
      logger::Error("runtime {} did not end after its close: ended", watched.pid);
    } else {
      logger::Error("runtime {} did not announce itself in time: ended", watched.pid);
    }
    ::kill(watched.pid, SIGTERM);
    watched.stage = Stage::kTerminated;
    // Added to the old deadline, not to the present time: a deadline at 10 s with a grace of 2 s
    // becomes 12 s, even if the loop woke a little late.
    watched.deadline += end_grace_;
  } else if (watched.stage == Stage::kTerminated) {
    logger::Error("runtime {} did not end on SIGTERM: killed", watched.pid);
    ::kill(watched.pid, SIGKILL);
    watched.stage = Stage::kKilled;
  }
}

void RuntimeWatch::DeadlineLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    auto next = std::chrono::steady_clock::time_point::max();
    for (auto& [token, watched] : watched_) {
      const bool timed = !watched.bound || watched.closing;
      if (!timed || watched.stage == Stage::kKilled) continue;
      // A runtime being spawned has no process id yet: it is timed once it has one.
      if (watched.pid == 0) {
        // Once the deadline has passed, this looks again after 10 ms instead of spinning. SetPid
        // also wakes the loop.
        next = std::min(next, std::max(watched.deadline, now + kSpawnRecheck));
        continue;
      }
      if (watched.deadline <= now) EndOverdue(watched);
      // Read after EndOverdue, which may have moved the deadline; a killed runtime needs no
      // further wake-up.
      if (watched.stage != Stage::kKilled && watched.deadline < next) next = watched.deadline;
    }
    if (stopping_ || next == std::chrono::steady_clock::time_point::max()) {
      loop_running_ = false;  // nothing left to time; the next Add or close starts the loop again
      changed_.notify_all();
      return;
    }
    // An early wake-up is harmless, because each round works out the deadlines afresh.
    changed_.wait_until(lock, next);
  }
}

}  // namespace com::quandrel::veltor::wrapper
