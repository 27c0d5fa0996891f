/*
 * Sorts a row's ratios into a median with its extremes and prints them rounded on one line, while
 * the verdict compares the unrounded median.
 */
#include "bench/ratio_row.h"

#include <algorithm>
#include <cstdio>

namespace plek::bench {

Spread Summarize(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  // Sorted ratios 1.0, 1.1, 1.2, 1.3 give mid = 2 and (1.1 + 1.2) / 2 = 1.15.
  const double median = values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
  return {median, values.front(), values.back()};
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

void PrintRow(const RatioRow& row) {
  const Spread s = Summarize(row.ratios);
  const std::string verdict = row.target.empty() ? "" : s.median <= row.limit ? "ok" : "MISSED";
  std::printf("%s\t%s\t%s\t%s\t%s-%s\t%zu\t%s\t%s\n", row.what.c_str(), row.measured.c_str(),
              row.beside.c_str(), Fixed(s.median, 4).c_str(), Fixed(s.min, 3).c_str(),
              Fixed(s.max, 3).c_str(), row.ratios.size(), row.target.c_str(), verdict.c_str());
  // Shows each row at once, even when output goes to a pipe.
  std::fflush(stdout);
}

}  // namespace plek::bench
