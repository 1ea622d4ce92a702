#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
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

// A figure over several runs: its median and the smallest and largest run.
struct Spread {
  double median = 0;
  double low = 0;
  double high = 0;
  std::size_t runs = 0;
};

inline Spread SpreadOf(const std::vector<double>& values) {
  Spread spread;
  if (values.empty()) return spread;
  spread.median = Median(values);
  spread.low = *std::min_element(values.begin(), values.end());
  spread.high = *std::max_element(values.begin(), values.end());
  spread.runs = values.size();
  return spread;
}

// The ratios of paired runs (ours[i] / reference[i]); pairs with a missing side are left out.
inline std::vector<double> PairRatios(const std::vector<double>& ours, const std::vector<double>& reference) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < std::min(ours.size(), reference.size()); ++i) {
    if (ours[i] > 0 && reference[i] > 0) ratios.push_back(ours[i] / reference[i]);
  }
  return ratios;
}

// "1.23x (1.10-1.40, 5 runs)": the median ratio and its spread.
inline std::string RatioText(const Spread& ratio) {
  char text[96];
  std::snprintf(text, sizeof(text), "%.2fx (%.2f-%.2f, %zu runs)", ratio.median, ratio.low, ratio.high, ratio.runs);
  return text;
}

// One row of a benchmark's table: the medians of both sides and the spread of the paired
// ratios, with the aim.
inline void PrintRatioRow(const char* measure, const std::vector<double>& ours, const std::vector<double>& reference,
                          const char* unit, const char* aim) {
  std::printf("%-58s %9.2f %s  ref %9.2f %s  ratio %s  (aim %s)\n", measure, Median(ours), unit, Median(reference),
              unit, RatioText(SpreadOf(PairRatios(ours, reference))).c_str(), aim);
  std::fflush(stdout);
}

}  // namespace veltor_bench
