#include "request_deadlines.h"

#include <system_error>

#include "wrapper_log.h"

namespace com::quandrel::veltor::platform {

RequestDeadlines::RequestDeadlines(Expire expire) : expire_(std::move(expire)) {}

RequestDeadlines::~RequestDeadlines() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void RequestDeadlines::Add(int id, Clock::time_point deadline) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { Run(); });
      } catch (const std::system_error& error) {
        // Without the watcher a request still ends with its answer or its runtime.
        logger::Error("request deadline thread not created: {}", error.what());
        return;
      }
    }
    const bool earliest = due_.empty() || deadline < due_.begin()->first;
    due_.emplace(deadline, id);
    if (!earliest) return;
  }
  changed_.notify_one();
}

void RequestDeadlines::Remove(int id, Clock::time_point deadline) {
  std::lock_guard<std::mutex> lock(mutex_);
  due_.erase({deadline, id});
}

void RequestDeadlines::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (due_.empty()) {
      changed_.wait(lock);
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
}

}  // namespace com::quandrel::veltor::platform
