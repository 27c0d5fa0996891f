/*
 * Forks a child for each combination of closed standard descriptors, runs the process preparation
 * there and brings the findings back to the test. The child must do the damage because closing 0
 * to 2 or ignoring SIGPIPE would otherwise affect the test runner. Two pipes link the processes:
 * one carries failure lines, the other stands in for standard output. The parent reads both to
 * their end, then collects the exit status, and an empty report means that all checks held.
 */
#include "base/process_setup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/write_all.h"

namespace plek {
namespace {

// Runs PrepareProcess in a child that closed `closed` first and checks there what it must hold
// afterwards. Returns what failed, one line each; empty when all held. The child's standard
// output is a pipe whose content the parent gets in `*stdout_text`.
std::string CheckInChild(const std::vector<int>& closed, std::string* stdout_text) {
  File report_read, report_write, out_read, out_write;
  if (!File::Pipe(&report_read, &report_write).ok() || !File::Pipe(&out_read, &out_write).ok()) {
    return "pipe failed";
  }
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    // The child reports through this number and not through gtest, whose results would stay in the
    // child's memory.
    const int report = report_write.get();
    std::string failures;
    auto fail = [&failures](const std::string& what) { failures += what + "\n"; };
    ::dup2(out_write.get(), 1);
    // Closing comes after the dup2, so a case that lists 1 closes the pipe's copy and the parent
    // gets no output from it.
    for (int fd : closed) ::close(fd);

    PrepareProcess();
    for (int fd = 0; fd <= 2; ++fd) {
      if (::fcntl(fd, F_GETFD) == -1) fail("descriptor " + std::to_string(fd) + " not open");
    }
    for (int fd : closed) {
      // Cleared so that an EBADF left from an earlier call cannot pass for this one. The number is
      // open by now, so EBADF means that it is not open for writing.
      errno = 0;
      if (::write(fd, "x", 1) != -1 || errno != EBADF) {
        fail("a write to closed descriptor " + std::to_string(fd) + " did not fail with EBADF");
      }
    }
    const int next = ::open("/dev/zero", O_RDONLY);
    // An open takes the lowest free number, so 3 or more proves that 0, 1 and 2 are all occupied.
    // A failed open gives -1 and is reported as well.
    if (next <= 2) fail("a new file took descriptor " + std::to_string(next));
    ::close(next);

    struct sigaction action;
    // With a null new action sigaction only reads the current one.
    if (::sigaction(SIGPIPE, nullptr, &action) != 0 || action.sa_handler != SIG_IGN) {
      fail("SIGPIPE not ignored");
    }
    int gone[2];
    if (::pipe(gone) == 0) {
      ::close(gone[0]);
      errno = 0;
      // Were SIGPIPE not ignored, this write would kill the child, and the parent would see that
      // in the exit status. Closing gone[0] has freed the lowest number again, which is why the
      // open further down can expect `next` although gone[1] stays open.
      if (::write(gone[1], "x", 1) != -1 || errno != EPIPE) fail("no EPIPE from a gone reader");
    }

    // A second call changes nothing: no descriptor is taken.
    PrepareProcess();
    const int after = ::open("/dev/zero", O_RDONLY);
    if (after != next) fail("the second call took a descriptor");

    // A failed write is accepted only if the case closed descriptor 1.
    if (::write(1, "kept", 4) != 4 && std::find(closed.begin(), closed.end(), 1) == closed.end()) {
      fail("standard output lost");
    }
    (void)WriteAll(report, failures);
    ::_exit(0);
  }
  // The parent has to drop its own write ends first. While one is open, the reads below would
  // never see the end of the pipe, even after the child is gone.
  report_write = File();
  out_write = File();
  std::string report, out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(report_read.get(), buffer, sizeof buffer)) > 0) report.append(buffer, n);
  while ((n = ::read(out_read.get(), buffer, sizeof buffer)) > 0) out.append(buffer, n);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Catches a child that died before it could report, whose empty report would otherwise look like
  // success.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += "child did not exit cleanly\n";
  *stdout_text = out;
  return report;
}

TEST(PrepareProcessTest, StandardDescriptorsStayTakenAndSigpipeIsIgnored) {
  static const struct {
    const char* name;
    std::vector<int> closed;
  } kCases[] = {
      {"nothing closed", {}},          {"standard input closed", {0}},
      {"standard output closed", {1}}, {"standard error closed", {2}},
      {"all three closed", {0, 1, 2}}, {"output and error closed", {1, 2}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string out;
    EXPECT_EQ(CheckInChild(c.closed, &out), "");
    // With {1, 2} closed, "kept" must not turn up in the pipe; with {2} closed it must arrive
    // unchanged.
    const bool stdout_open = std::find(c.closed.begin(), c.closed.end(), 1) == c.closed.end();
    EXPECT_EQ(out, stdout_open ? "kept" : "") << "an open standard output is left as it was";
  }
}

}  // namespace
}  // namespace plek
