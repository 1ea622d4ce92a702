#include "request_deadlines.h"

#include <system_error>
#include <thread>

#include "wrapper_log.h"

namespace com::quandrel::veltor::platform {

RequestDeadlines::RequestDeadlines(Expire expire) : expire_(std::move(expire)) {}

RequestDeadlines::~RequestDeadlines() {
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
  changed_.wait(lock, [this] { return !running_; });
}

void RequestDeadlines::Add(int id, Clock::time_point deadline) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool earliest = due_.empty() || deadline < due_.begin()->first;
  due_.emplace(deadline, id);
  if (running_) {
    if (earliest) changed_.notify_all();
    return;
  }
  try {
    std::thread([this] { Run(); }).detach();
    running_ = true;
  } catch (const std::system_error& error) {
    // Without the watcher a request still ends with its answer or with its runtime.
    logger::Error("request deadline thread not created: {}", error.what());
  }
}

void RequestDeadlines::Remove(int id, Clock::time_point deadline) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The watcher waits for the first deadline: with none left it lingers and ends instead.
  if (due_.erase({deadline, id}) == 1 && due_.empty()) changed_.notify_all();
}

void RequestDeadlines::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (due_.empty()) {
      if (!changed_.wait_for(lock, kIdleLinger, [this] { return stopping_ || !due_.empty(); })) break;
      continue;
    }
    const Clock::time_point next = due_.begin()->first;
    if (Clock::now() < next) {
      changed_.wait_until(lock, next);
      continue;
    }
    std::vector<int> expired;
    const Clock::time_point now = Clock::now();
    while (!due_.empty() && due_.begin()->first <= now) {
      expired.push_back(due_.begin()->second);
      due_.erase(due_.begin());
    }
    lock.unlock();
    expire_(expired);
    lock.lock();
  }
  running_ = false;
  changed_.notify_all();
}

}  // namespace com::quandrel::veltor::platform
