// DefaultLogger: the process-wide leveled text logger.
//
// Lines look like "2026/12/20 05:02:36.123 " + coloured tag + "  " + message + "\n" and go to
// standard output in one write(2) each, under the instance's own lock, before the call returns.
// The tag's colour is always on. Failed writes are ignored. Two instances exist, both usable from
// static initialisation on (constructed on first use): ConfigLog() for configuration resolution,
// RecordsLog() for the catalog records. Safe to use from any thread.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "logging/wall_clock.h"

namespace plek::logging {

// Severities, most severe first; the number is the level.
enum class Severity {
  kEmergency = 0,
  kAlert = 1,
  kCritical = 2,
  kError = 3,
  kWarning = 4,
  kNotice = 5,
  kInformational = 6,
  kDebug = 7,
};

// The whole line for `message` at `severity`, logged at `when` (local time).
std::string FormatDefaultLine(Severity severity, std::string_view message, const WallTime& when);

class DefaultLogger {
 public:
  // Writes to file descriptor `fd`; `clock` must outlive the logger.
  explicit DefaultLogger(int fd = 1, const Clock* clock = &SystemClock());
  DefaultLogger(const DefaultLogger&) = delete;
  DefaultLogger& operator=(const DefaultLogger&) = delete;

  // Writes one line; `message` is printed verbatim ("%" is never a directive).
  void Log(Severity severity, std::string_view message);
  void Informational(std::string_view message) { Log(Severity::kInformational, message); }
  void Alert(std::string_view message) { Log(Severity::kAlert, message); }

 private:
  const int fd_;
  const Clock* const clock_;
  std::mutex mu_;
};

// The first instance: configuration resolution logs through it.
DefaultLogger& ConfigLog();
// The second instance: the catalog records log through it.
DefaultLogger& RecordsLog();

}  // namespace plek::logging
