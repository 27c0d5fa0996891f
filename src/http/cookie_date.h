// The cookie date format: the lenient parser of RFC 6265 section 5.1.1 for Expires attributes.
//
// Pure functions; thread-safe.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace plek::http {

// Milliseconds on the system clock's epoch, so a cookie expires when it says and not up to a
// second later. Wide enough for any year a cookie date can name, which the clock's own nanosecond
// time points are not.
using CookieTime = std::chrono::sys_time<std::chrono::milliseconds>;

// The time that `text` names, or nothing when the algorithm fails (no time, day, month or year
// token, a field out of range, a year before 1601, or a day the month does not have).
std::optional<CookieTime> ParseCookieDate(std::string_view text);

}  // namespace plek::http
