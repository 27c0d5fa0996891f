// RunUnderPty: one run of a built program with its standard error (and input) on a
// pseudo-terminal of the test's own, as a user at a terminal would see it, its standard output
// on a pipe; for what a program draws only on a terminal.
//
// The terminal is raw (no "\n" to "\r\n"), so what is read from it is the bytes the program
// wrote. The child gets exactly the environment it is given and runs in a session of its own
// with the terminal as its controlling one.
//
// One call, one thread.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/status.h"

namespace plek::testing {

struct PtyRunOptions {
  std::string program;              // Path of the executable; also argv[0].
  std::vector<std::string> args{};  // argv[1] onwards.
  std::vector<std::string> env{};   // "NAME=value" entries: the whole environment.
  std::string cwd{};                // Empty: the test's own working directory.
  unsigned short columns = 100;     // The terminal's size.
  unsigned short rows = 30;
};

struct PtyRun {
  int wait_status = 0;   // From waitpid().
  std::string terminal;  // Everything written to the terminal, in order.
  std::string out;       // Standard output.
};

// Runs the program to its end, reading the terminal and standard output as it goes. Fails when
// the terminal or the child cannot be made, or when it has not ended within `bound` (then it is
// killed).
[[nodiscard]] Status RunUnderPty(const PtyRunOptions& options, std::chrono::milliseconds bound,
                                 PtyRun* run);

}  // namespace plek::testing
