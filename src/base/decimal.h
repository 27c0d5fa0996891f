// Decimal digit readers for numbers in protocol text (lengths, ages, counts). Pure; safe from any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace plek {

// The value of decimal digit `c`, or -1.
constexpr int DecimalDigitValue(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

namespace internal {

constexpr std::optional<std::uint64_t> ReadDecimal(std::string_view text, std::uint64_t max,
                                                   bool saturate) {
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  bool over = false;
  for (char c : text) {
    const int d = DecimalDigitValue(c);
    if (d < 0) return std::nullopt;
    if (over || n > (max - static_cast<std::uint64_t>(d)) / 10) {
      over = true;
    } else {
      n = n * 10 + static_cast<std::uint64_t>(d);
    }
  }
  if (over && !saturate) return std::nullopt;
  return over ? max : n;
}

}  // namespace internal

// The number that `text` spells with ASCII digits only (no sign, no space; leading zeros allowed).
// Nothing for an empty text, any other byte, or a value above `max`.
constexpr std::optional<std::uint64_t> ParseDecimal(std::string_view text,
                                                    std::uint64_t max = UINT64_MAX) {
  return internal::ReadDecimal(text, max, /*saturate=*/false);
}

// As ParseDecimal, but a value above `max` gives `max` instead of nothing, for fields where any
// huge number means "as much as possible" (a cookie's Max-Age).
constexpr std::optional<std::uint64_t> ParseDecimalSaturating(std::string_view text,
                                                              std::uint64_t max = UINT64_MAX) {
  return internal::ReadDecimal(text, max, /*saturate=*/true);
}

}  // namespace plek
