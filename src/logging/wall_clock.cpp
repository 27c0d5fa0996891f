/*
 * Reads the system's real-time clock and breaks it into local calendar fields; Now hands the raw
 * seconds and nanoseconds to ToLocalTime, which also accepts any fixed instant.
 */
#include "logging/wall_clock.h"

#include <ctime>

namespace plek::logging {
namespace {

class RealClock final : public Clock {
 public:
  WallTime Now() const override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ToLocalTime(ts.tv_sec, ts.tv_nsec);
  }
};

}  // namespace

WallTime ToLocalTime(long long seconds, long nanoseconds) {
  const time_t t = static_cast<time_t>(seconds);
  tm local{};
  localtime_r(&t, &local);
  WallTime w;
  // tm counts years from 1900 and months from 0: 126 and 11 become 2026 and 12.
  w.year = local.tm_year + 1900;
  w.month = local.tm_mon + 1;
  w.day = local.tm_mday;
  w.hour = local.tm_hour;
  w.minute = local.tm_min;
  w.second = local.tm_sec;
  w.millisecond = static_cast<int>(nanoseconds / 1000000);
  w.utc_offset_seconds = local.tm_gmtoff;
  return w;
}

const Clock& SystemClock() {
  static const RealClock clock;
  return clock;
}

}  // namespace plek::logging
