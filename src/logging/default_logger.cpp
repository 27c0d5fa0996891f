#include "logging/default_logger.h"

#include <cstdio>

#include "base/write_all.h"

namespace plek::logging {
namespace {

struct TagStyle {
  const char* tag;
  const char* sgr;
};

constexpr TagStyle kTags[] = {
    {"[M]", "\x1b[1;37m"}, {"[A]", "\x1b[1;36m"}, {"[C]", "\x1b[1;35m"}, {"[E]", "\x1b[1;31m"},
    {"[W]", "\x1b[1;33m"}, {"[N]", "\x1b[1;32m"}, {"[I]", "\x1b[1;34m"}, {"[D]", "\x1b[1;44m"},
};

// Every instance writes every level: the threshold is the most verbose one.
constexpr Severity kThreshold = Severity::kDebug;

// Leaked on purpose: the instances must outlive every static destructor that might still log.
DefaultLogger* MakeInstance() { return new DefaultLogger(1); }

}  // namespace

std::string FormatDefaultLine(Severity severity, std::string_view message, const WallTime& when) {
  char header[64];
  const int n =
      std::snprintf(header, sizeof header, "%04d/%02d/%02d %02d:%02d:%02d.%03d ", when.year,
                    when.month, when.day, when.hour, when.minute, when.second, when.millisecond);
  const TagStyle& style = kTags[static_cast<int>(severity)];
  std::string line;
  line.reserve(static_cast<size_t>(n) + message.size() + 24);
  line.append(header, static_cast<size_t>(n));
  line.append(style.sgr).append(style.tag).append("\x1b[0m");
  // One space after the tag and one after the (empty) prefix.
  line.append("  ");
  line.append(message);
  line.push_back('\n');
  return line;
}

DefaultLogger::DefaultLogger(int fd, const Clock* clock) : fd_(fd), clock_(clock) {}

void DefaultLogger::Log(Severity severity, std::string_view message) {
  if (static_cast<int>(severity) > static_cast<int>(kThreshold)) return;
  const std::string line = FormatDefaultLine(severity, message, clock_->Now());
  std::lock_guard<std::mutex> lock(mu_);
  (void)WriteAll(fd_, line);  // a lost log line is not worth failing for
}

DefaultLogger& ConfigLog() {
  static DefaultLogger* const instance = MakeInstance();
  return *instance;
}

DefaultLogger& RecordsLog() {
  static DefaultLogger* const instance = MakeInstance();
  return *instance;
}

}  // namespace plek::logging
