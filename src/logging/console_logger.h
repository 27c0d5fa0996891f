// ConsoleLogger: the structured event logger of the entry module.
//
// Lines look like SGR(90) time SGR(0) " " coloured mark " " bold message SGR(0) "\n", the time in
// RFC 3339 with whole seconds and the zone offset ("Z" at offset zero). NO_COLOR, when non-empty at
// the moment a line is built, removes every SGR sequence. Each line is one write(2); a failed write
// prints one diagnostic line with the error's text to standard error. Holds no lock: use it from
// one thread.
#pragma once

#include <string>
#include <string_view>

#include "logging/wall_clock.h"

namespace plek::logging {

enum class Level { kTrace, kDebug, kInfo, kWarn, kError, kFatal, kPanic };

// The whole line for `message` at `level`, logged at `when`; colour sequences only when `color`.
// Bytes of `message` that are not valid UTF-8 show as U+FFFD.
std::string FormatConsoleLine(Level level, std::string_view message, const WallTime& when,
                              bool color);

class ConsoleLogger {
 public:
  // Writes to file descriptor `fd` (the system uses 1). `clock` must outlive the logger.
  explicit ConsoleLogger(int fd = 1, const Clock* clock = &SystemClock());

  void Log(Level level, std::string_view message);
  void Info(std::string_view message) { Log(Level::kInfo, message); }
  // Writes the line, closes the output and ends the process with status 1 at once.
  [[noreturn]] void Fatal(std::string_view message);

 private:
  int fd_;
  const Clock* clock_;
};

}  // namespace plek::logging
