/*
 * Checks how a rate limiter spaces out permits, on a clock and a sleep that each test supplies.
 * The clock counts microseconds and stands still during a recorded sleep, so successive waits add
 * up. Intervals go in as milliseconds and are read back as microseconds, while aquire returns its
 * wait in milliseconds.
 */
#include "rate_limiter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using com::quandrel::veltor::utils::RateLimiter;

// A clock that moves only when told, and a sleep that only records.
struct FakeTime {
  std::uint64_t now = 1'000'000'000;
  std::vector<std::int64_t> sleeps;
  // Both callbacks keep a pointer to this object, so it has to stay in place and outlive the
  // limiter.
  RateLimiter Limiter() {
    return RateLimiter([this] { return now; }, [this](std::int64_t micros) { sleeps.push_back(micros); });
  }
};

TEST(RateLimiter, StartsAskedTogetherAreSpacedOneIntervalApart) {
  FakeTime time;
  RateLimiter limiter = time.Limiter();
  ASSERT_TRUE(limiter.set_interval(1000));
  EXPECT_EQ(limiter.aquire(), 0);
  EXPECT_EQ(limiter.aquire(), 1000);
  EXPECT_EQ(limiter.aquire(), 2000);
  EXPECT_EQ(time.sleeps, (std::vector<std::int64_t>{1'000'000, 2'000'000}));
}

TEST(RateLimiter, IdleTimeSavesNoPermitsForABurst) {
  FakeTime time;
  RateLimiter limiter = time.Limiter();
  limiter.set_interval(1000);
  limiter.aquire();
  // The first permit puts the next one 1 s later. After 5 s idle one permit is free, and the one
  // after it waits the full 1000 ms again.
  time.now += 5'000'000;
  EXPECT_EQ(limiter.aquire(), 0);
  EXPECT_EQ(limiter.aquire(), 1000);
}

TEST(RateLimiter, OffOrNoPermitsNeverWaits) {
  FakeTime time;
  RateLimiter limiter = time.Limiter();
  EXPECT_EQ(limiter.aquire(), 0);
  EXPECT_EQ(limiter.aquire(), 0);
  limiter.set_interval(1000);
  EXPECT_EQ(limiter.aquire(0), 0);
  EXPECT_EQ(limiter.aquire(-3), 0);
  EXPECT_EQ(limiter.aquire(), 0);  // the first real permit is still free
  EXPECT_TRUE(time.sleeps.empty());
}

TEST(RateLimiter, RefusedIntervalsLeaveTheOldOne) {
  FakeTime time;
  RateLimiter limiter = time.Limiter();
  ASSERT_TRUE(limiter.set_interval(RateLimiter::kMaxIntervalMs));
  EXPECT_EQ(limiter.interval(), RateLimiter::kMaxIntervalMs * 1000);
  EXPECT_FALSE(limiter.set_interval(-1));
  EXPECT_FALSE(limiter.set_interval(RateLimiter::kMaxIntervalMs + 1));
  EXPECT_EQ(limiter.interval(), RateLimiter::kMaxIntervalMs * 1000);
  EXPECT_TRUE(limiter.set_interval(0));
  EXPECT_EQ(limiter.interval(), 0);
}

}  // namespace
