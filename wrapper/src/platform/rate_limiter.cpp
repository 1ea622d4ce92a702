/*
 * Hands out slots on a timeline whose next free point is `next_free_`. A caller claims its slot
 * under the lock, which moves that point on for the next caller, and then sleeps without the lock,
 * so others can queue up behind it meanwhile.
 */
#include "rate_limiter.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace com::quandrel::veltor::utils {
namespace {

std::uint64_t SteadyMicros() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void SleepMicros(std::int64_t micros) { std::this_thread::sleep_for(std::chrono::microseconds(micros)); }

}  // namespace

RateLimiter::RateLimiter() : RateLimiter(SteadyMicros, SleepMicros) {}

RateLimiter::RateLimiter(Clock clock, Sleeper sleeper) : clock_(std::move(clock)), sleeper_(std::move(sleeper)) {}

void RateLimiter::set_clock(Clock clock, Sleeper sleeper) {
  std::lock_guard<std::mutex> lock(lock_);
  clock_ = clock ? std::move(clock) : Clock(SteadyMicros);
  sleeper_ = sleeper ? std::move(sleeper) : Sleeper(SleepMicros);
}

bool RateLimiter::set_interval(int milliseconds) {
  if (milliseconds < 0 || milliseconds > kMaxIntervalMs) return false;
  std::lock_guard<std::mutex> lock(lock_);
  interval_.store(milliseconds * 1000);
  return true;
}

std::int64_t RateLimiter::aquire() { return aquire(1); }

std::int64_t RateLimiter::aquire(int permits) {
  if (permits < 1 || interval_.load() == 0) return 0;
  Sleeper sleeper;
  const std::int64_t wait = claim_next(permits, sleeper);
  if (wait > 0) sleeper(wait);
  return static_cast<std::int64_t>(wait / 1000.0);
}

std::int64_t RateLimiter::claim_next(double permits, Sleeper& sleeper) {
  std::lock_guard<std::mutex> lock(lock_);
  // Copied out under the lock, so that set_clock can replace the member while this caller sleeps.
  sleeper = sleeper_;
  const std::uint64_t now = clock_();
  sync(now);
  const double take = std::min(permits, stored_permits_);
  // After sync `next_free_` is at least `now`, so the unsigned difference cannot wrap.
  const auto wait = static_cast<std::int64_t>(next_free_ - now);
  // With a 100 ms interval, a first call at 5,000,000 waits 0 and moves this to 5,100,000; a
  // second at 5,030,000 waits 70,000 and moves it to 5,200,000.
  next_free_ += static_cast<std::uint64_t>((permits - take) * interval_.load());
  stored_permits_ -= take;
  return wait;
}

void RateLimiter::sync(std::uint64_t now) {
  if (now <= next_free_) return;
  const std::int32_t interval = interval_.load();
  if (interval > 0) {
    // `max_permits_` is 0, so the result stays 0 however long the limiter was idle.
    stored_permits_ = std::min(max_permits_, stored_permits_ + static_cast<double>(now - next_free_) / interval);
  }
  next_free_ = now;
}

}  // namespace com::quandrel::veltor::utils
