/*
 * Checks the two log line formats, the conversion to local time and what the loggers write to a
 * file descriptor. The formatters are called directly with a WallTime from At, and most logger
 * tests pass a FixedClock so that whole lines can be compared. Tests that replace standard output
 * or end the process run their body in a forked child through RunChild, and the parent then checks
 * the collected output and exit status. The zone test changes TZ for the whole process and must
 * put it back.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "base/process_setup.h"
#include "logging/console_logger.h"
#include "logging/default_logger.h"
#include "logging/wall_clock.h"
#include "support/fixed_clock.h"

namespace plek::logging {
namespace {

using plek::testing::FixedClock;

// The offset is only stored and does not move the hour. Month, day, hour, minute and second have
// one digit, so the expected lines also show the zero padding.
WallTime At(long offset_seconds, int millisecond = 0) {
  WallTime w;
  w.year = 2026;
  w.month = 3;
  w.day = 7;
  w.hour = 9;
  w.minute = 5;
  w.second = 4;
  w.millisecond = millisecond;
  w.utc_offset_seconds = offset_seconds;
  return w;
}

// Reads everything from `fd` until end of file.
std::string Drain(int fd) {
  // On a pipe, end of file comes only once every write end is closed, so the caller must close its
  // own first. A read error ends the loop too.
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// status is the raw value from waitpid, to be taken apart with WIFEXITED and WEXITSTATUS.
struct Child {
  std::string out;
  std::string err;
  int status = -1;
};

// Runs `body` in a child whose standard output and error are pipes; `close_stdout` closes the
// child's standard output before `body` runs.
template <class F>
Child RunChild(F body, bool close_stdout = false) {
  int out[2], err[2];
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(err), 0);
  const pid_t pid = ::fork();
  // The child keeps only the copies at descriptors 1 and 2. It leaves through _exit, so it neither
  // runs exit handlers nor flushes stdio buffers inherited from the parent.
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(out[1]);
    ::close(err[0]);
    ::close(err[1]);
    // Done after dup2, so descriptor 1 is not open at all and a write to it fails with EBADF.
    if (close_stdout) ::close(1);
    // A gtest failure recorded in here stays in the child's memory, so the checks belong in the
    // parent, after RunChild returns.
    body();
    ::_exit(0);
  }
  ::close(out[1]);
  ::close(err[1]);
  Child c;
  // Both pipes are drained before waitpid, since a child blocked on a full pipe would never exit.
  // Output is read to its end before error, so a body must not write more to standard error than a
  // pipe holds.
  c.out = Drain(out[0]);
  c.err = Drain(err[0]);
  ::close(out[0]);
  ::close(err[0]);
  ::waitpid(pid, &c.status, 0);
  return c;
}

TEST(ConsoleLineTest, LevelsInColour) {
  static const struct {
    Level level;
    const char* want;
  } kCases[] = {
      {Level::kTrace, "\x1b[90m2026-03-07T09:05:04Z\x1b[0m \x1b[34mTRC\x1b[0m hi\n"},
      {Level::kDebug, "\x1b[90m2026-03-07T09:05:04Z\x1b[0m DBG hi\n"},
      {Level::kInfo, "\x1b[90m2026-03-07T09:05:04Z\x1b[0m \x1b[32mINF\x1b[0m \x1b[1mhi\x1b[0m\n"},
      {Level::kWarn, "\x1b[90m2026-03-07T09:05:04Z\x1b[0m \x1b[33mWRN\x1b[0m \x1b[1mhi\x1b[0m\n"},
      {Level::kError, "\x1b[90m2026-03-07T09:05:04Z\x1b[0m \x1b[31mERR\x1b[0m \x1b[1mhi\x1b[0m\n"},
      {Level::kFatal, "\x1b[90m2026-03-07T09:05:04Z\x1b[0m \x1b[31mFTL\x1b[0m \x1b[1mhi\x1b[0m\n"},
      {Level::kPanic, "\x1b[90m2026-03-07T09:05:04Z\x1b[0m \x1b[31mPNC\x1b[0m \x1b[1mhi\x1b[0m\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FormatConsoleLine(c.level, "hi", At(0), true), c.want);
  }
}

TEST(ConsoleLineTest, PlainOffsetsAndRepair) {
  // For -19800 seconds the sign is written once and the size split into 5 hours and 30 minutes. A
  // stray byte and a sequence cut off at the end each become one U+FFFD. The literals are split
  // before "b" because it would otherwise be read as another hex digit of the escape.
  static const struct {
    const char* name;
    long offset;
    const char* message;
    const char* want;
  } kCases[] = {
      {"utc", 0, "Created argo_workflows/", "2026-03-07T09:05:04Z INF Created argo_workflows/\n"},
      {"east", 3600, "m", "2026-03-07T09:05:04+01:00 INF m\n"},
      {"west half hour", -(5 * 3600 + 1800), "m", "2026-03-07T09:05:04-05:30 INF m\n"},
      {"invalid utf-8", 0,
       "a\xff"
       "b\xc3",
       "2026-03-07T09:05:04Z INF a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\n"},
      {"valid utf-8 kept", 0, "caf\xc3\xa9", "2026-03-07T09:05:04Z INF caf\xc3\xa9\n"},
      {"percent kept", 0, "100%s", "2026-03-07T09:05:04Z INF 100%s\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatConsoleLine(Level::kInfo, c.message, At(c.offset), false), c.want);
  }
}

TEST(DefaultLineTest, TagsAndHeader) {
  static const struct {
    Severity severity;
    const char* tag;
  } kCases[] = {
      {Severity::kEmergency, "\x1b[1;37m[M]\x1b[0m"},
      {Severity::kAlert, "\x1b[1;36m[A]\x1b[0m"},
      {Severity::kCritical, "\x1b[1;35m[C]\x1b[0m"},
      {Severity::kError, "\x1b[1;31m[E]\x1b[0m"},
      {Severity::kWarning, "\x1b[1;33m[W]\x1b[0m"},
      {Severity::kNotice, "\x1b[1;32m[N]\x1b[0m"},
      {Severity::kInformational, "\x1b[1;34m[I]\x1b[0m"},
      {Severity::kDebug, "\x1b[1;44m[D]\x1b[0m"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tag);
    // The offset of 3600 leaves no trace in this format, 7 milliseconds are padded to 007, and the
    // percent sign must come through as plain text.
    EXPECT_EQ(FormatDefaultLine(c.severity, "50% done", At(3600, 7)),
              std::string("2026/03/07 09:05:04.007 ") + c.tag + "  50% done\n");
  }
}

TEST(WallClockTest, ZoneAndMillisecondCut) {
  // The value is copied because setenv may invalidate the pointer; afterwards old only tells
  // whether TZ was set.
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  // 2026-01-15 12:00:00 UTC.
  const long long t = 1768478400;

  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  // 999900000 ns is 999.9 ms; it must be cut to 999, as rounding would give 1000.
  WallTime w = ToLocalTime(t, 999900000);
  EXPECT_EQ(w.utc_offset_seconds, 0);
  EXPECT_EQ(w.hour, 12);
  EXPECT_EQ(w.millisecond, 999);
  EXPECT_EQ(FormatDefaultLine(Severity::kInformational, "x", w).substr(0, 24),
            "2026/01/15 12:00:00.999 ");
  EXPECT_EQ(FormatConsoleLine(Level::kInfo, "x", w, false), "2026-01-15T12:00:00Z INF x\n");

  ::setenv("TZ", "CET-1", 1);
  ::tzset();
  // POSIX zone strings count west as positive, so "CET-1" lies one hour east of UTC and noon
  // becomes 13:00.
  w = ToLocalTime(t, 0);
  EXPECT_EQ(w.hour, 13);
  EXPECT_EQ(FormatConsoleLine(Level::kInfo, "x", w, false), "2026-01-15T13:00:00+01:00 INF x\n");

  // The checks above are EXPECTs, which do not return early, so TZ is restored even when one
  // fails.
  if (old) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST(ConsoleLoggerTest, NoColorReadPerLine) {
  static const struct {
    const char* name;
    const char* no_color;  // nullptr: unset
    bool coloured;
  } kCases[] = {{"unset", nullptr, true}, {"empty", "", true}, {"set", "1", false}};
  const FixedClock clock(At(0));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // NO_COLOR is changed in the child only, so the cases do not affect each other or later tests.
    Child child = RunChild([&] {
      if (c.no_color) {
        ::setenv("NO_COLOR", c.no_color, 1);
      } else {
        ::unsetenv("NO_COLOR");
      }
      ConsoleLogger(1, &clock).Info("Created argo_workflows/");
      // Expected in colour in every case: NO_COLOR has no effect on this logger.
      DefaultLogger(1, &clock).Informational("still coloured");
    });
    const std::string console = c.coloured
                                    ? "\x1b[90m2026-03-07T09:05:04Z\x1b[0m \x1b[32mINF\x1b[0m "
                                      "\x1b[1mCreated argo_workflows/\x1b[0m\n"
                                    : "2026-03-07T09:05:04Z INF Created argo_workflows/\n";
    EXPECT_EQ(child.out,
              console + "2026/03/07 09:05:04.000 \x1b[1;34m[I]\x1b[0m  still coloured\n");
  }
}

TEST(ConsoleLoggerTest, FatalIsLastAndEndsWithStatusOne) {
  const FixedClock clock(At(0));
  Child c = RunChild([&] {
    ::unsetenv("NO_COLOR");
    // Would leave text on standard error if Fatal ended the process through exit; the empty c.err
    // below shows that no handler ran. The (void)! discards the result of write without a warning.
    std::atexit([] { (void)!::write(2, "exit handler ran\n", 17); });
    ConsoleLogger log(1, &clock);
    log.Info("before");
    log.Fatal("Failed : http://x/");
  });
  ASSERT_TRUE(WIFEXITED(c.status));
  // RunChild's own ending gives status 0, so 1 can only come from Fatal.
  EXPECT_EQ(WEXITSTATUS(c.status), 1);
  EXPECT_EQ(c.out,
            "\x1b[90m2026-03-07T09:05:04Z\x1b[0m \x1b[32mINF\x1b[0m \x1b[1mbefore\x1b[0m\n"
            "\x1b[90m2026-03-07T09:05:04Z\x1b[0m \x1b[31mFTL\x1b[0m \x1b[1mFailed : "
            "http://x/\x1b[0m\n");
  EXPECT_EQ(c.err, "");
}

TEST(ConsoleLoggerTest, ClosedStdoutReportsOnStderr) {
  const FixedClock clock(At(0));
  Child c = RunChild(
      [&] {
        ConsoleLogger log(1, &clock);
        // Fatal must end the process with status 1 even when its line cannot be written.
        log.Fatal("nobody hears this");
      },
      /*close_stdout=*/true);
  ASSERT_TRUE(WIFEXITED(c.status));
  EXPECT_EQ(WEXITSTATUS(c.status), 1);
  EXPECT_EQ(c.out, "");
  EXPECT_NE(c.err.find(std::strerror(EBADF)), std::string::npos) << c.err;
  // The first newline being the last byte means exactly one line. An empty text would pass as
  // well, npos on both sides, so the check before this one is needed.
  EXPECT_EQ(c.err.find('\n'), c.err.size() - 1) << "one diagnostic line: " << c.err;
}

TEST(ConsoleLoggerTest, ReaderGoneIsAFailedWriteNotADeath) {
  const FixedClock clock(At(0));
  Child c = RunChild([&] {
    PrepareProcess();  // as the programs do: SIGPIPE ignored
    // A pipe whose read end is closed takes the place of standard output, so writes fail with
    // EPIPE. Status 4 marks a failed setup, and 7 shows that both log calls returned.
    int gone[2];
    if (::pipe(gone) != 0) ::_exit(4);
    ::close(gone[0]);
    ::dup2(gone[1], 1);
    ConsoleLogger log(1, &clock);
    log.Info("into a broken pipe");
    DefaultLogger(1, &clock).Informational("and again");
    ::_exit(7);
  });
  ASSERT_TRUE(WIFEXITED(c.status)) << "killed by signal " << WTERMSIG(c.status);
  EXPECT_EQ(WEXITSTATUS(c.status), 7);
  EXPECT_NE(c.err.find(std::strerror(EPIPE)), std::string::npos) << c.err;
}

TEST(DefaultLoggerTest, InstancesAreDistinctAndWriteWholeLines) {
  EXPECT_NE(&ConfigLog(), &RecordsLog());
  Child c = RunChild([] {
    ConfigLog().Informational("No config file found, using env");
    RecordsLog().Alert("k is not a field");
  });
  // These loggers use the real clock, so the 24 bytes of date and time on each line are counted
  // but not compared.
  ASSERT_EQ(c.out.size(),
            2 * 24 + std::strlen("\x1b[1;34m[I]\x1b[0m  No config file found, using env\n") +
                std::strlen("\x1b[1;36m[A]\x1b[0m  k is not a field\n"));
  // The tag is 14 bytes: 7 for the colour escape, 3 for "[I]" and 4 for the reset.
  EXPECT_EQ(c.out.substr(24, 14), "\x1b[1;34m[I]\x1b[0m");
  EXPECT_EQ(c.out.substr(c.out.find('\n') + 1 + 24), "\x1b[1;36m[A]\x1b[0m  k is not a field\n");
}

// The default logger has no level of its own to apply: a line at every severity, debug included,
// is written.
TEST(DefaultLoggerTest, WritesEverySeverityDebugIncluded) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const FixedClock clock(At(0));
  {
    // No child is needed here: the few short lines fit in the pipe, and the write end is closed
    // before reading so that the loop below meets end of file.
    DefaultLogger log(fds[1], &clock);
    for (int level = 0; level <= static_cast<int>(Severity::kDebug); ++level) {
      log.Log(static_cast<Severity>(level), "m" + std::to_string(level));
    }
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  std::string want;
  for (int level = 0; level <= static_cast<int>(Severity::kDebug); ++level) {
    want += FormatDefaultLine(static_cast<Severity>(level), "m" + std::to_string(level), At(0));
  }
  EXPECT_EQ(out, want);
  // kDebug has the value 7, hence "m7".
  EXPECT_NE(out.find("[D]\x1b[0m  m7\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace plek::logging
