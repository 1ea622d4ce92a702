/*
 * Keeps the pending deadlines in an ordered set, earliest first, while one detached thread,
 * started by Add when none runs, sleeps towards the first and reports the ids that are due.
 * `mutex_` guards this state. `changed_` serves both directions: it wakes the thread, and it tells
 * the destructor that the thread has ended.
 */
#include "request_deadlines.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "wrapper_log.h"

namespace com::quandrel::veltor::platform {

RequestDeadlines::RequestDeadlines(Expire expire) : expire_(std::move(expire)) {}

// This also waits for an `expire_` call in progress, so the object must not be destroyed from
// inside that callback.
RequestDeadlines::~RequestDeadlines() {
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
  changed_.wait(lock, [this] { return !running_; });
}

void RequestDeadlines::Add(int id, Clock::time_point deadline) {
  std::lock_guard<std::mutex> lock(mutex_);
  due_.emplace(deadline, id);
  if (running_) {
    if (deadline < wake_at_) changed_.notify_all();
    return;
  }
  try {
    // The new thread blocks on `mutex_` until Add returns, so it cannot clear `running_` before
    // the next line sets it.
    std::thread([this] { Run(); }).detach();
    running_ = true;
  } catch (const std::system_error& error) {
    // Without the watcher a request still ends with its answer or with its runtime.
    logger::Error("request deadline thread not created: {}", error.what());
  }
}

void RequestDeadlines::Remove(int id, Clock::time_point deadline) {
  std::lock_guard<std::mutex> lock(mutex_);
  due_.erase({deadline, id});
}

void RequestDeadlines::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    const Clock::time_point now = Clock::now();
    if (due_.empty()) {
      wake_at_ = now + kIdleLinger;
      if (!changed_.wait_until(lock, wake_at_, [this] { return stopping_ || !due_.empty(); })) break;
      continue;
    }
    if (now < due_.begin()->first) {
      // With the first deadline 5 s away the thread sleeps 1 s and looks again; an Add for 3 s
      // away then needs no wake-up.
      wake_at_ = std::min(due_.begin()->first, now + kIdleLinger);
      changed_.wait_until(lock, wake_at_);
      continue;
    }
    std::vector<int> expired;
    while (!due_.empty() && due_.begin()->first <= now) {
      expired.push_back(due_.begin()->second);
      due_.erase(due_.begin());
    }
    // The ids have already left `due_`, so a Remove during the callback finds nothing to erase and
    // does not stop the report.
    lock.unlock();
    expire_(expired);
    lock.lock();
  }
  running_ = false;
  changed_.notify_all();
}

}  // namespace com::quandrel::veltor::platform
