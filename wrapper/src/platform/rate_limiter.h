#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace com::quandrel::veltor::utils {

// Spaces runtime starts: every permit costs one interval, and no permits are saved up while
// nobody asks, so starts never come in bursts. It only makes callers wait, never refuses.
class RateLimiter {
 public:
  using Clock = std::function<std::uint64_t()>;        // microseconds, never running backwards
  using Sleeper = std::function<void(std::int64_t)>;   // microseconds

  // The widest interval whose microseconds fit the 32-bit field.
  static constexpr int kMaxIntervalMs = 2147483;

  RateLimiter();
  RateLimiter(Clock clock, Sleeper sleeper);

  // Replaces the clock and the sleep (tests measure waits without waiting); a null one
  // brings the real one back.
  void set_clock(Clock clock, Sleeper sleeper);

  // False (and nothing changes) for a negative interval or one above kMaxIntervalMs.
  bool set_interval(int milliseconds);
  std::int32_t interval() const { return interval_.load(); }

  // Takes one (or `permits`) permits, sleeping until they are free; returns the wait in
  // whole milliseconds.
  std::int64_t aquire();
  std::int64_t aquire(int permits);

 private:
  std::int64_t claim_next(double permits, Sleeper& sleeper);
  void sync(std::uint64_t now);

  std::atomic<std::int32_t> interval_{0};  // microseconds; 0 = off
  double max_permits_ = 0;
  double stored_permits_ = 0;
  std::uint64_t next_free_ = 0;
  std::mutex lock_;
  Clock clock_;
  Sleeper sleeper_;
};

}  // namespace com::quandrel::veltor::utils
