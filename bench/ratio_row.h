// One row of the benchmark table: a ratio measured side by side several times, shown as its
// median with the lowest and highest pair, and judged on the unrounded median.
//
// Rows are tab-separated: what, measured, beside, ratio, min-max, pairs, target, verdict.
// Not thread-safe; one thread prints.
#pragma once

#include <string>
#include <vector>

namespace plek::bench {

struct Spread {
  double median = 0;
  double min = 0;
  double max = 0;
};

// Median (the mean of the middle two for an even count), lowest and highest; zeros for none.
Spread Summarize(std::vector<double> values);

// `value` with `decimals` digits after the point.
std::string Fixed(double value, int decimals);

struct RatioRow {
  std::string what;
  std::string measured;        // Our side's median, in words and units.
  std::string beside;          // The yardstick's.
  std::vector<double> ratios;  // Ours over the yardstick, one per pair: lower is better.
  std::string target;          // E.g. "<= 1.10"; empty for a row shown for its cause.
  double limit = 0;            // The verdict is "ok" when the median is at most this.
};

// Prints `row` on standard output. A row with a target whose median exceeds the limit is
// "MISSED", judged before any rounding: 1.1004 misses "<= 1.10".
void PrintRow(const RatioRow& row);

}  // namespace plek::bench
