#pragma once

#include <algorithm>
#include <vector>

namespace veltor_bench {

// The median of the samples (the mean of the middle two for an even count); 0 for none.
template <typename T>
T Median(std::vector<T> values) {
  if (values.empty()) return T();
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace veltor_bench
