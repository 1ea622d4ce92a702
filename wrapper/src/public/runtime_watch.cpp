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

}  // namespace

RuntimeWatch& RuntimeWatch::Instance() {
  static utils::NoDestructor<RuntimeWatch> watch;
  return *watch;
}

RuntimeWatch::~RuntimeWatch() {
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
  changed_.wait(lock, [this] { return !loop_running_; });
}

std::uint64_t RuntimeWatch::Add(const std::string& identify) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::uint64_t token = next_token_++;
  watched_[token] = Watched{0, identify, false, Stage::kWaiting, std::chrono::steady_clock::now() + bind_timeout_};
  if (!loop_running_) {
    try {
      std::thread([this] { DeadlineLoop(); }).detach();
      loop_running_ = true;
    } catch (const std::system_error& error) {
      // The runtime still runs and is reaped; only its bind time is not kept.
      logger::Error("runtime deadline thread not created: {}", error.what());
    }
  }
  changed_.notify_all();
  return token;
}

void RuntimeWatch::SetPid(std::uint64_t token, pid_t pid) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = watched_.find(token);
  if (found != watched_.end()) found->second.pid = pid;
  changed_.notify_all();
}

void RuntimeWatch::NoteBound(const std::string& identify, pid_t pid) {
  if (identify.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [token, watched] : watched_) {
    // Another runtime of the same identify (an earlier one, still announcing itself) does
    // not speak for this one.
    const bool same_process = pid == 0 || watched.pid == 0 || watched.pid == pid;
    if (watched.identify == identify && same_process) watched.bound = true;
  }
  changed_.notify_all();
}

bool RuntimeWatch::Ended(std::uint64_t token) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = watched_.find(token);
  if (found == watched_.end()) return false;
  const bool bound = found->second.bound;
  watched_.erase(found);
  changed_.notify_all();
  return bound;
}

void RuntimeWatch::SetTimes(std::chrono::milliseconds bind_timeout, std::chrono::milliseconds end_grace) {
  std::lock_guard<std::mutex> lock(mutex_);
  bind_timeout_ = bind_timeout;
  end_grace_ = end_grace;
}

// Under the lock, so the runtime is not reaped yet: its process id is still its own.
void RuntimeWatch::EndOverdue(Watched& watched) {
  if (watched.stage == Stage::kWaiting) {
    logger::Error("runtime {} did not announce itself in time: ended", watched.pid);
    ::kill(watched.pid, SIGTERM);
    watched.stage = Stage::kTerminated;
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
      if (watched.bound || watched.stage == Stage::kKilled) continue;
      // A runtime being spawned has no process id yet: it is timed once it has one.
      if (watched.pid == 0) {
        next = std::min(next, std::max(watched.deadline, now + kSpawnRecheck));
        continue;
      }
      if (watched.deadline <= now) EndOverdue(watched);
      if (watched.stage != Stage::kKilled && watched.deadline < next) next = watched.deadline;
    }
    if (stopping_ || next == std::chrono::steady_clock::time_point::max()) {
      loop_running_ = false;  // nothing left to time; the next Add starts the loop again
      changed_.notify_all();
      return;
    }
    changed_.wait_until(lock, next);
  }
}

}  // namespace com::quandrel::veltor::wrapper
