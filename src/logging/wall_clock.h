// Clock: the seam through which loggers read the time, so tests can fix it.
//
// WallTime is a local broken-down time with milliseconds and the zone offset, as the C library
// gives it (TZ honoured). SystemClock() is thread-safe.
#pragma once

namespace plek::logging {

struct WallTime {
  int year = 1970;              // e.g. 2026
  int month = 1;                // 1..12
  int day = 1;                  // 1..31
  int hour = 0;                 // 0..23
  int minute = 0;               // 0..59
  int second = 0;               // 0..60
  int millisecond = 0;          // 0..999, cut, not rounded
  long utc_offset_seconds = 0;  // east of UTC is positive
};

class Clock {
 public:
  virtual ~Clock() = default;
  // The current local time.
  virtual WallTime Now() const = 0;
};

// The real clock: the system time in the C library's local zone.
const Clock& SystemClock();

// `seconds` and `nanoseconds` since the Unix epoch as local time in the C library's zone (TZ
// honoured); the millisecond is cut from the nanoseconds, never rounded.
WallTime ToLocalTime(long long seconds, long nanoseconds);

}  // namespace plek::logging
