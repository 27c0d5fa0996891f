// Process: one run of a built program, as a user would start it, for end-to-end tests.
//
// The child gets exactly the environment it is given (nothing of the test's own leaks in), a
// working directory, a standard input that stays open and silent (a program that reads it
// blocks, as it would at a terminal nobody types into), and standard output and error through
// pipes that a thread of the Process drains while it runs. It can also start with standard output
// closed, or with a standard output whose reader has gone, and with lowered credentials.
//
// What the child does is read from /proc: the system call it is blocked in, what the kernel
// counted of its running and its system calls, its peak resident size. Those probes are Linux and
// x86_64 specific.
//
// One owner; the accessors may be called while the drain thread runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/status.h"

namespace plek::testing {

enum class StdoutMode {
  kPipe,        // Captured.
  kClosed,      // File descriptor 1 is not open in the child.
  kReaderGone,  // A pipe whose read end is closed before the child starts: writes fail (EPIPE).
};

// Debian's interpreter, with the Debian modules that scripts/setup.sh installs (python3-yaml,
// python3-h2): not whatever python3 comes first on the PATH.
inline constexpr char kPython[] = "/usr/bin/python3";

// What the kernel counted of a child, for telling whether it did anything between two looks. The
// counts only grow while it does something, however busy the machine, unlike the time it took.
struct ProcessActivity {
  std::uint64_t threads = 0;
  // Summed over its threads: the nanoseconds they ran, and how often they got a processor.
  std::uint64_t run_ns = 0;
  std::uint64_t timeslices = 0;
  // Of the whole process, threads that ended included.
  std::uint64_t read_calls = 0;
  std::uint64_t write_calls = 0;

  bool operator==(const ProcessActivity&) const = default;
  std::string ToString() const;
};

struct ProcessOptions {
  std::string program;              // Path of the executable; also the child's argv[0].
  std::vector<std::string> args{};  // argv[1] onwards.
  std::vector<std::string> env{};   // "NAME=value" entries: the child's whole environment.
  std::string cwd{};                // Empty: the test's own working directory.
  StdoutMode stdout_mode = StdoutMode::kPipe;
  std::optional<uid_t> uid{};  // Set: run as this user and `gid`, with no other group.
  gid_t gid = 0;
};

class Process {
 public:
  // Starts the program. On failure (fork, the executable, the directory, the credentials) `*out`
  // is null and the Status says what failed.
  static Status Start(const ProcessOptions& options, std::unique_ptr<Process>* out);

  // Kills the child if it still runs, reaps it and stops draining.
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }

  // Waits up to `bound` for the child to end; true when it has ended (see wait_status()).
  bool WaitForExit(std::chrono::milliseconds bound);
  // Waits up to `bound` for the child to block in pause() or sigsuspend(), the idle wait of a
  // service; false when it ended first or the bound passed.
  bool WaitForIdle(std::chrono::milliseconds bound);
  // Sends `signal`; false when the child has already been reaped.
  bool Signal(int signal);

  bool ended() const { return ended_; }
  // The status from waitpid(); meaningful once ended().
  int wait_status() const { return wait_status_; }

  // What the child wrote so far. Complete once ended() is true and WaitForExit has returned.
  std::string Stdout() const;
  std::string Stderr() const;

  // Number of the system call the child is blocked in, or nothing when it runs or is gone.
  std::optional<long> BlockedSyscall() const;
  // What the kernel has counted of the child so far; nothing once it is gone.
  std::optional<ProcessActivity> Activity() const;
  // Peak resident set size (VmHWM), in bytes.
  std::optional<std::uint64_t> PeakResidentBytes() const;

 private:
  Process() = default;
  void Drain(int out_fd, int err_fd);
  // Reaps the child without blocking; true once it has ended.
  bool Poll();

  pid_t pid_ = -1;
  int stdin_write_ = -1;  // Held open, never written.
  bool ended_ = false;
  int wait_status_ = 0;
  mutable std::mutex mu_;
  std::string out_;
  std::string err_;
  std::thread drain_;
};

// "exited with status 1", "killed by signal 15 (Terminated)", ...
std::string DescribeWaitStatus(int status);

// The status `run` exited with, or -1 when it did not exit (a signal ended it); meaningful once
// run.ended().
int ExitCode(const Process& run);

}  // namespace plek::testing
