#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace com::quandrel::veltor::platform {

// The deadlines of the host's pending requests, watched by one thread that hands the ids whose
// time has come to `expire`. The thread runs while deadlines are pending and a little after
// (so that a steady stream of requests does not start one thread per request); a library with
// nothing pending keeps none. A request costs the thread no wake-up: it sleeps until the first
// deadline, or the linger at most, and is woken only for a deadline earlier than that. The
// lock here is a leaf lock: Add and Remove may be called under the registry's lock, and
// `expire` runs without this one.
class RequestDeadlines {
 public:
  using Clock = std::chrono::steady_clock;
  using Expire = std::function<void(const std::vector<int>& ids)>;

  // How long the thread stays once nothing is pending, and the longest it sleeps at a time.
  static constexpr std::chrono::seconds kIdleLinger{1};

  explicit RequestDeadlines(Expire expire);
  // Waits for the thread to end.
  ~RequestDeadlines();
  RequestDeadlines(const RequestDeadlines&) = delete;
  RequestDeadlines& operator=(const RequestDeadlines&) = delete;

  void Add(int id, Clock::time_point deadline);
  // A request that was answered (or ended otherwise) before its deadline.
  void Remove(int id, Clock::time_point deadline);

 private:
  void Run();

  const Expire expire_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::pair<Clock::time_point, int>> due_;
  bool running_ = false;
  bool stopping_ = false;
  Clock::time_point wake_at_{};  // when the running thread wakes next
};

}  // namespace com::quandrel::veltor::platform
