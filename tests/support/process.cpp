/*
 * Starts a program with fork and exec, collects its output on a thread, and reads its state from
 * /proc. Start prepares all memory and descriptors before the fork, then waits on a report pipe
 * that either delivers a ChildFailure or closes when exec succeeds. From then on Drain fills out_
 * and err_ under mu_, while Poll does the reaping for the waiting and signalling methods and
 * records it in ended_ and wait_status_. The destructor kills and reaps a child that is still
 * running before it joins the drain thread.
 */
#include "process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <utility>

#include "base/file.h"
#include "base/read_file.h"

#ifndef CLOSE_RANGE_CLOEXEC
// For system headers that lack the name; the bit is part of the kernel's interface.
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace plek::testing {
namespace {

bool MakePipe(File* read_end, File* write_end) { return File::Pipe(read_end, write_end).ok(); }

// What the child reports through the error pipe when it cannot exec.
struct ChildFailure {
  // Index into kStages, so the parent can name the step that failed.
  int stage;
  int error;
};

// The order must match the increments of `stage` in Child. With a uid set, a failing setgid
// happens at stage 5 and is reported as "group".
constexpr const char* kStages[] = {"stdin",  "stdout", "stderr", "working directory",
                                   "groups", "group",  "user",   "exec"};

// Runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void Child(const ProcessOptions& options, int in_fd, int out_fd, int err_fd,
                        int exe_fd, int report_fd, char* const* argv, char* const* envp) {
  int stage = 0;
  auto fail = [&](int at) {
    // errno is copied before write can change it. The struct is far smaller than PIPE_BUF, so the
    // parent gets it in one piece.
    ChildFailure failure{at, errno};
    (void)!::write(report_fd, &failure, sizeof failure);
    ::_exit(127);
  };
  // The signal mask survives exec, so a signal blocked in the forking thread would otherwise stay
  // blocked in the program.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // A user's shell hands on default dispositions; the test runner's must not reach the child.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    // The kernel refuses to change these two.
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  }

  // dup2 leaves close-on-exec off on the copy, so descriptors 0 to 2 outlive exec.
  if (::dup2(in_fd, 0) < 0) fail(stage);
  ++stage;
  if (out_fd < 0) {
    ::close(1);
  } else if (::dup2(out_fd, 1) < 0) {
    fail(stage);
  }
  ++stage;
  if (::dup2(err_fd, 2) < 0) fail(stage);
  ++stage;
  // Done before the credentials drop, so the directory is entered with the test's own rights.
  if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) fail(stage);
  ++stage;
  // Raw system calls: in the child of a threaded process only this thread exists, and the libc
  // wrappers would try to reach the others.
  if (options.uid.has_value()) {
    // Groups and gid go before the uid, since a process that has given up root may no longer
    // change them.
    if (::syscall(SYS_setgroups, 0, nullptr) != 0) fail(stage);
    ++stage;
    if (::syscall(SYS_setgid, options.gid) != 0) fail(stage);
    ++stage;
    if (::syscall(SYS_setuid, *options.uid) != 0) fail(stage);
    ++stage;
  } else {
    // Skips the three credential stages, so that a failed exec is stage 7 on both paths.
    stage += 3;
  }
  // Nothing of the test process (the catalog server's sockets, other pipes) reaches the program.
  (void)::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  ::fexecve(exe_fd, argv, envp);
  // Reached only when fexecve fails. Descriptors from 3 up were marked close-on-exec and not
  // closed, because exe_fd and report_fd are needed until here; a successful exec closes
  // report_fd, which the parent sees as end of file.
  fail(stage);
  ::_exit(127);
}

// Nothing when the read fails, for instance because the process has been reaped.
std::optional<std::string> ReadProcFile(pid_t pid, const char* name) {
  std::string text;
  if (!ReadRegularFile("/proc/" + std::to_string(pid) + "/" + name, 1 << 20, &text).ok()) {
    return std::nullopt;
  }
  return text;
}

}  // namespace

// The argument and environment arrays are built before the fork because the child of a threaded
// process must not allocate memory. An error before the fork leaves nothing to reap; one reported
// by the child is returned after waiting for it.
Status Process::Start(const ProcessOptions& options, std::unique_ptr<Process>* out) {
  out->reset();
  std::vector<std::string> arg_strings;
  arg_strings.push_back(options.program);
  arg_strings.insert(arg_strings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  // The pointers refer into arg_strings, which must not grow from here on: a reallocation would
  // move the short strings stored inside it.
  for (auto& arg : arg_strings) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = options.env;
  std::vector<char*> envp;
  for (auto& entry : env_strings) envp.push_back(entry.data());
  envp.push_back(nullptr);

  // Opened here so that a child with lowered credentials needs no access to the build path.
  File exe(::open(options.program.c_str(), O_PATH | O_CLOEXEC));
  if (exe.get() < 0) return Status::Error(options.program + ": " + strerror(errno));
  File in_read, in_write, out_read, out_write, err_read, err_write, report_read, report_write;
  if (!MakePipe(&in_read, &in_write) || !MakePipe(&err_read, &err_write) ||
      !MakePipe(&report_read, &report_write)) {
    return Status::Error(std::string("pipe: ") + strerror(errno));
  }
  if (options.stdout_mode != StdoutMode::kClosed) {
    if (!MakePipe(&out_read, &out_write))
      return Status::Error(std::string("pipe: ") + strerror(errno));
    // Closed before the fork, so the child inherits no read end that would keep the pipe alive.
    if (options.stdout_mode == StdoutMode::kReaderGone) out_read = File();
  }

  const pid_t pid = ::fork();
  if (pid < 0) return Status::Error(std::string("fork: ") + strerror(errno));
  if (pid == 0) {
    Child(options, in_read.get(), out_write.get(), err_write.get(), exe.get(), report_write.get(),
          argv.data(), envp.data());
  }

  std::unique_ptr<Process> process(new Process());
  process->pid_ = pid;
  process->stdin_write_ = in_write.Release();
  // The parent drops its copies of the child's ends. While it held a write end, Drain would see no
  // end of file, and the read of the report pipe below would block for good after a successful
  // exec.
  in_read = File();
  out_write = File();
  err_write = File();
  report_write = File();

  ChildFailure failure{};
  ssize_t n;
  do {
    n = ::read(report_read.get(), &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  // A full struct means the child failed before or at exec; end of file gives 0 and means the
  // program is running.
  if (n == static_cast<ssize_t>(sizeof failure)) {
    // Reaps the child, which exits right after its report. The drain thread does not exist yet, so
    // there is nothing to join.
    process->WaitForExit(std::chrono::seconds(10));
    return Status::Error(options.program + ": " + kStages[failure.stage] + ": " +
                         strerror(failure.error));
  }
  // Drain takes over both descriptors and closes them.
  const int out_fd = out_read.Release();
  const int err_fd = err_read.Release();
  // The raw pointer stays valid when `*out` takes ownership, as the object itself does not move,
  // and the destructor joins the thread before the members go.
  process->drain_ = std::thread([p = process.get(), out_fd, err_fd] { p->Drain(out_fd, err_fd); });
  *out = std::move(process);
  return Status();
}

// The order matters: the child's death closes its pipe ends, which lets Drain finish. Joining
// first could wait for as long as the child runs.
Process::~Process() {
  if (!ended_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, &wait_status_, 0) < 0 && errno == EINTR) {
    }
    ended_ = true;
  }
  if (drain_.joinable()) drain_.join();
  if (stdin_write_ >= 0) ::close(stdin_write_);
}

// Runs on drain_ until both pipes have ended. A descriptor set to -1 is ignored by poll, which is
// how a finished or absent stream drops out.
void Process::Drain(int out_fd, int err_fd) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out_, &err_};
  int open_count = (out_fd >= 0) + (err_fd >= 0);
  char buffer[65536];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up without POLLIN also counts, since the read below is what discovers the end of
      // file.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
        continue;
      }
      // Held for the append only, so Stdout and Stderr do not wait while this thread sleeps in
      // poll.
      std::lock_guard<std::mutex> lock(mu_);
      sinks[i]->append(buffer, static_cast<size_t>(n));
    }
  }
  // Closes what is left when poll itself failed.
  for (auto& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
}

// Once the child is reaped its pid may be given to another process, so ended_ is checked first and
// waitpid is not called again.
bool Process::Poll() {
  if (ended_) return true;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    ended_ = true;
    wait_status_ = status;
  }
  return ended_;
}

bool Process::WaitForExit(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // The state is checked before the clock, so a bound of zero still looks once.
  while (!Poll()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The pipes reach their end with the child, unless something else holds them.
  if (drain_.joinable()) drain_.join();
  return true;
}

bool Process::WaitForIdle(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (Poll()) return false;
    if (const auto call = BlockedSyscall(); call.has_value()) {
#if defined(SYS_pause)
      // Not every architecture has a pause system call.
      if (*call == SYS_pause) return true;
#endif
      if (*call == SYS_rt_sigsuspend) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool Process::Signal(int signal) {
  // Reaping first keeps the signal from going to a pid that is no longer this child's.
  if (Poll()) return false;
  return ::kill(pid_, signal) == 0;
}

std::string Process::Stdout() const {
  std::lock_guard<std::mutex> lock(mu_);
  return out_;
}

std::string Process::Stderr() const {
  std::lock_guard<std::mutex> lock(mu_);
  return err_;
}

// The file under the pid describes the main thread; other threads are not looked at.
std::optional<long> Process::BlockedSyscall() const {
  const auto text = ReadProcFile(pid_, "syscall");
  if (!text.has_value()) return std::nullopt;
  std::istringstream in(*text);
  long number;
  if (!(in >> number)) return std::nullopt;  // "running"
  return number;
}

std::string ProcessActivity::ToString() const {
  return std::to_string(threads) + " threads ran " + std::to_string(run_ns) + " ns in " +
         std::to_string(timeslices) + " timeslices; " + std::to_string(read_calls) + " read and " +
         std::to_string(write_calls) + " write calls";
}

// Adds up schedstat over the threads: lines "500 20 3" and "100 5 1" give 2 threads, 600 ns and 4
// timeslices. A partial count would mislead a comparison, so a failed read gives nothing at all.
std::optional<ProcessActivity> Process::Activity() const {
  ProcessActivity activity;
  // schedstat: the nanoseconds the thread ran, those it waited to, and the times it got to run.
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
  for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
    std::string text;
    // A thread can end between the listing and this read, and then the whole sample is dropped.
    if (!ReadRegularFile(entry.path().string() + "/schedstat", 1 << 10, &text).ok()) {
      return std::nullopt;
    }
    std::istringstream in(text);
    std::uint64_t ran = 0, waited = 0, slices = 0;
    if (!(in >> ran >> waited >> slices)) return std::nullopt;
    ++activity.threads;
    activity.run_ns += ran;
    activity.timeslices += slices;
  }
  if (error || activity.threads == 0) return std::nullopt;
  const auto io = ReadProcFile(pid_, "io");
  if (!io.has_value()) return std::nullopt;
  std::istringstream lines(*io);
  std::string name;
  std::uint64_t value = 0;
  bool reads = false, writes = false;
  // The lines are pairs such as "syscr: 12"; other names are read and passed over.
  while (lines >> name >> value) {
    if (name == "syscr:") {
      activity.read_calls = value;
      reads = true;
    } else if (name == "syscw:") {
      activity.write_calls = value;
      writes = true;
    }
  }
  if (!reads || !writes) return std::nullopt;
  return activity;
}

std::optional<std::uint64_t> Process::PeakResidentBytes() const {
  const auto text = ReadProcFile(pid_, "status");
  if (!text.has_value()) return std::nullopt;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    // Matches at the start of the line only. The 6 below is the length of "VmHWM:", and a line
    // giving 2048 kB yields 2097152.
    if (line.rfind("VmHWM:", 0) != 0) continue;
    std::istringstream fields(line.substr(6));
    std::uint64_t kib;
    if (!(fields >> kib)) return std::nullopt;
    return kib * 1024;
  }
  // A child that has ended but is not yet reaped has no VmHWM line and ends up here.
  return std::nullopt;
}

// Takes the encoded value from waitpid, not an exit code: 256 is an exit with status 1, 15 a death
// by signal 15.
std::string DescribeWaitStatus(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  }
  return "wait status " + std::to_string(status);
}

int ExitCode(const Process& run) {
  return WIFEXITED(run.wait_status()) ? WEXITSTATUS(run.wait_status()) : -1;
}

}  // namespace plek::testing
