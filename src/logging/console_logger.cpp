/*
 * Builds each console line as one string, then writes it to the descriptor. Log reads the clock
 * and NO_COLOR afresh for every line, lets FormatConsoleLine assemble the text and hands it to
 * WriteAll. The formatter takes time and colour as arguments and does no output itself. Fatal goes
 * through Log first, then ends the process.
 */
#include "logging/console_logger.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/utf8.h"
#include "base/write_all.h"

namespace plek::logging {
namespace {

struct LevelStyle {
  const char* mark;
  const char* sgr;  // nullptr: the mark stays plain
  bool bold_message;
};

// Indexed by the numeric value of Level, so the rows must keep the enum's order: kWarn is 3 and
// picks WRN.
constexpr LevelStyle kLevels[] = {
    {"TRC", "\x1b[34m", false}, {"DBG", nullptr, false},   {"INF", "\x1b[32m", true},
    {"WRN", "\x1b[33m", true},  {"ERR", "\x1b[31m", true}, {"FTL", "\x1b[31m", true},
    {"PNC", "\x1b[31m", true},
};

constexpr const char kReset[] = "\x1b[0m";

bool ColorWanted() {
  const char* no_color = std::getenv("NO_COLOR");
  return no_color == nullptr || *no_color == '\0';
}

void AppendRfc3339(const WallTime& w, std::string* out) {
  char buf[40];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", w.year, w.month, w.day,
                        w.hour, w.minute, w.second);
  out->append(buf, static_cast<size_t>(n));
  if (w.utc_offset_seconds == 0) {
    out->push_back('Z');
    return;
  }
  // The sign is printed apart, so the divisions work on the magnitude: -12600 becomes 12600,
  // giving 3 hours and 30 minutes, written -03:30.
  const long off = w.utc_offset_seconds < 0 ? -w.utc_offset_seconds : w.utc_offset_seconds;
  n = std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", w.utc_offset_seconds < 0 ? '-' : '+',
                    off / 3600, (off % 3600) / 60);
  out->append(buf, static_cast<size_t>(n));
}

}  // namespace

std::string FormatConsoleLine(Level level, std::string_view message, const WallTime& when,
                              bool color) {
  const LevelStyle& style = kLevels[static_cast<int>(level)];
  std::string line;
  // With colour and a numeric offset, everything but the message takes 57 bytes, so 64 spare
  // avoids regrowth unless the UTF-8 repair lengthens the message.
  line.reserve(message.size() + 64);

  if (color) line.append("\x1b[90m");
  AppendRfc3339(when, &line);
  if (color) line.append(kReset);
  line.push_back(' ');

  if (color && style.sgr != nullptr) line.append(style.sgr);
  line.append(style.mark);
  if (color && style.sgr != nullptr) line.append(kReset);
  line.push_back(' ');

  if (color && style.bold_message) line.append("\x1b[1m");
  AppendRepairedUtf8(message, &line);
  if (color && style.bold_message) line.append(kReset);
  line.push_back('\n');
  return line;
}

ConsoleLogger::ConsoleLogger(int fd, const Clock* clock) : fd_(fd), clock_(clock) {}

void ConsoleLogger::Log(Level level, std::string_view message) {
  const std::string line = FormatConsoleLine(level, message, clock_->Now(), ColorWanted());
  // A failed write is reported but not passed to the caller, so Fatal still goes on to its exit.
  if (const int err = WriteAll(fd_, line); err != 0) {
    std::string diag = "plek-scheduler: cannot write log line: ";
    diag.append(std::strerror(err)).push_back('\n');
    (void)WriteAll(2, diag);  // nowhere left to report to
  }
}

void ConsoleLogger::Fatal(std::string_view message) {
  Log(Level::kFatal, message);
  ::close(fd_);
  // At once: no destructor or exit handler of any module runs after a fatal event.
  ::_exit(1);
}

}  // namespace plek::logging
