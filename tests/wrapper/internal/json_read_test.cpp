// The tolerant readers of runtime messages.
#include "json_read.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using com::quandrel::veltor::platform::JsonInt;
using nlohmann::json;

// The last argument, -1, is what comes back for text, null and booleans. Fractions are cut toward
// zero, so -7.9 gives -7, and doubles out of range stop at the nearest limit: 9.3e18 exceeds the
// maximum of about 9.22e18 and gives kMost.
TEST(JsonRead, NumbersOfEveryKindReadAs64Bits) {
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
  const struct {
    json value;
    std::int64_t expected;
  } cases[] = {
      {json(7), 7},         {json(-7), -7},          {json(7.9), 7},         {json(-7.9), -7},
      {json(1e68), kMost},  {json(-1e68), kLeast},   {json(9.3e18), kMost},  {json("7"), -1},
      {json(nullptr), -1},  {json(true), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonInt(json{{"n", c.value}}, "n", -1), c.expected) << c.value;
  EXPECT_EQ(JsonInt(json::array({1}), "n", -1), -1);
}

}  // namespace
