/*
 * Turns a loosely written date into a UTC time point by cutting the text at delimiters and
 * offering each token to four parsers: time, day, month, year. The first token that fits a field
 * fills it, and tokens that fit no open field, such as a weekday or "GMT", are skipped, so no zone
 * offset is applied. Range and calendar checks come only after the whole text is read.
 */
#include "http/cookie_date.h"

#include <array>
#include <cstddef>

#include "base/ascii.h"
#include "base/decimal.h"

namespace plek::http {
namespace {

// ':' (0x3A) falls between two ranges and is no delimiter, so "08:49:37" stays one token. Bytes
// from 0x80 up are not delimiters either.
bool IsDelimiter(unsigned char c) {
  return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) ||
         (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// Reads 1 to `max` digits at `*pos`; at least `min`.
bool ReadDigits(std::string_view token, size_t* pos, size_t min, size_t max, int* value) {
  // `*pos` and `*value` change only on success. Callers pass a `max` of 4 or less, so `v` cannot
  // overflow.
  size_t n = 0;
  int v = 0;
  while (*pos + n < token.size() && n < max && IsAsciiDigit(token[*pos + n])) {
    v = v * 10 + DecimalDigitValue(token[*pos + n]);
    ++n;
  }
  if (n < min) return false;
  *pos += n;
  *value = v;
  return true;
}

// The rest of a token after its digits may hold anything but another digit.
bool RestHasNoDigit(std::string_view token, size_t pos) {
  // Only the character at `pos` is looked at: after at most two digits, "12th3" passes as 12 but
  // "123" fails.
  return pos >= token.size() || !IsAsciiDigit(token[pos]);
}

// time = hms-time ( non-digit *OCTET )
bool ParseTime(std::string_view token, int* h, int* m, int* s) {
  size_t pos = 0;
  if (!ReadDigits(token, &pos, 1, 2, h)) return false;
  if (pos >= token.size() || token[pos++] != ':') return false;
  if (!ReadDigits(token, &pos, 1, 2, m)) return false;
  if (pos >= token.size() || token[pos++] != ':') return false;
  if (!ReadDigits(token, &pos, 1, 2, s)) return false;
  return RestHasNoDigit(token, pos);
}

// 1*max DIGIT ( non-digit *OCTET ), at least `min` digits.
bool ParseNumber(std::string_view token, size_t min, size_t max, int* value) {
  size_t pos = 0;
  return ReadDigits(token, &pos, min, max, value) && RestHasNoDigit(token, pos);
}

// Compares three letters in any case and ignores the rest, so "November" gives 11.
bool ParseMonth(std::string_view token, int* month) {
  static constexpr std::array<const char*, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                          "jul", "aug", "sep", "oct", "nov", "dec"};
  if (token.size() < 3) return false;
  for (size_t i = 0; i < kMonths.size(); ++i) {
    if (AsciiLower(token[0]) == kMonths[i][0] && AsciiLower(token[1]) == kMonths[i][1] &&
        AsciiLower(token[2]) == kMonths[i][2]) {
      *month = static_cast<int>(i) + 1;
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<CookieTime> ParseCookieDate(std::string_view text) {
  bool found_time = false, found_day = false, found_month = false, found_year = false;
  int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;

  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsDelimiter(static_cast<unsigned char>(text[i]))) ++i;
    const size_t start = i;
    while (i < text.size() && !IsDelimiter(static_cast<unsigned char>(text[i]))) ++i;
    if (start == i) continue;
    const std::string_view token = text.substr(start, i - start);
    // Scratch values, because ParseTime may have written the hour before it fails on a later part.
    int h, m, s, n;
    // The order of the tests decides ambiguous tokens: in "06 Nov 94", 06 becomes the day and 94,
    // with the day taken, the year. "1994" can't be a day, as a third digit follows the two
    // allowed.
    if (!found_time && ParseTime(token, &h, &m, &s)) {
      found_time = true;
      hour = h;
      minute = m;
      second = s;
    } else if (!found_day && ParseNumber(token, 1, 2, &n)) {
      found_day = true;
      day = n;
    } else if (!found_month && ParseMonth(token, &n)) {
      found_month = true;
      month = n;
    } else if (!found_year && ParseNumber(token, 2, 4, &n)) {
      found_year = true;
      year = n;
    }
  }
  if (!found_time || !found_day || !found_month || !found_year) return std::nullopt;
  // 94 becomes 1994 and 69 becomes 2069; a three-digit year stays as it is and fails the 1601
  // check below.
  if (year >= 70 && year <= 99) year += 1900;
  if (year >= 0 && year <= 69) year += 2000;
  if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // Refuses days that pass the 1 to 31 check but not the calendar, such as 30 February, or 29
  // February outside a leap year.
  if (!date.ok()) return std::nullopt;
  return CookieTime(std::chrono::sys_days(date)) + std::chrono::hours(hour) +
         std::chrono::minutes(minute) + std::chrono::seconds(second);
}

}  // namespace plek::http
