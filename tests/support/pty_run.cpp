/*
 * Runs a program with its input and error on a pseudo-terminal and its output on a pipe, and
 * collects both until they close. RunUnderPty sets up the terminal and the argument arrays before
 * the fork, then loops over poll and Drain with one deadline for the whole run. The loop ends when
 * both streams have, after which the child is reaped. Each return after the fork comes after a
 * waitpid, so no child is left behind.
 */
#include "pty_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/file.h"

namespace plek::testing {
namespace {

// Call it before anything else can change errno.
std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Reads what `fd` has into `*into`; false once it is closed (EOF, or EIO from a terminal whose
// other side every process closed).
bool Drain(int fd, std::string* into) {
  // The descriptor must be non-blocking: EAGAIN is what ends the loop with the stream still open.
  // On a blocking one the read would wait here, past the caller's deadline.
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into->append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

}  // namespace

Status RunUnderPty(const PtyRunOptions& options, std::chrono::milliseconds bound, PtyRun* run) {
  *run = PtyRun();
  int master_fd = -1;
  int slave_fd = -1;
  struct winsize size {};
  size.ws_col = options.columns;
  size.ws_row = options.rows;
  if (::openpty(&master_fd, &slave_fd, nullptr, nullptr, &size) != 0) {
    return Status::Error(Errno("openpty"));
  }
  File master(master_fd);
  File slave(slave_fd);
  // The child keeps only the copies it makes with dup2, which drop the flag.
  ::fcntl(master.get(), F_SETFD, FD_CLOEXEC);
  ::fcntl(slave.get(), F_SETFD, FD_CLOEXEC);
  struct termios raw {};
  // Raw mode is set before the fork, so it already holds for the program's first byte.
  if (::tcgetattr(slave.get(), &raw) != 0) return Status::Error(Errno("tcgetattr"));
  ::cfmakeraw(&raw);
  if (::tcsetattr(slave.get(), TCSANOW, &raw) != 0) return Status::Error(Errno("tcsetattr"));
  File out_read;
  File out_write;
  if (Status s = File::Pipe(&out_read, &out_write); !s.ok()) return s;

  std::vector<std::string> argv_text = {options.program};
  argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  // The pointers refer into argv_text, which must stay unchanged until exec.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = options.env;
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) return Status::Error(Errno("fork"));
  if (pid == 0) {
    // The child: only async-signal-safe calls until exec.
    ::setsid();
    ::ioctl(slave.get(), TIOCSCTTY, 0);
    ::dup2(slave.get(), 0);
    ::dup2(out_write.get(), 1);
    ::dup2(slave.get(), 2);
    // 126 marks a failed chdir and 127 a failed exec; the caller sees them only in wait_status.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    ::execve(options.program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  // With these copies open in the parent, neither stream would ever report its end.
  slave = File();
  out_write = File();
  ::fcntl(master.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(out_read.get(), F_SETFL, O_NONBLOCK);

  const auto deadline = std::chrono::steady_clock::now() + bound;
  bool terminal_open = true;
  bool out_open = true;
  while (terminal_open || out_open) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The cast cuts off fractions, so 0.4 ms left counts as none. What was read so far stays in
    // `*run`.
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &run->wait_status, 0);
      return Status::Error(options.program + " still ran after " + std::to_string(bound.count()) +
                           " ms");
    }
    // poll skips a negative descriptor, so a stream that has ended no longer wakes the loop.
    struct pollfd fds[2] = {{terminal_open ? master.get() : -1, POLLIN, 0},
                            {out_open ? out_read.get() : -1, POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &run->wait_status, 0);
      return Status::Error(Errno("poll"));
    }
    // After an interrupted poll revents is still 0, and the loop just works out the time left
    // again.
    if (terminal_open && fds[0].revents != 0) terminal_open = Drain(master.get(), &run->terminal);
    if (out_open && fds[1].revents != 0) out_open = Drain(out_read.get(), &run->out);
  }
  if (::waitpid(pid, &run->wait_status, 0) != pid) return Status::Error(Errno("waitpid"));
  return Status();
}

}  // namespace plek::testing
