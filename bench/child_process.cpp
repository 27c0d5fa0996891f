/*
 * Starts programs with posix_spawn and collects them with wait4. TimedRun and Capture spawn and
 * wait within one call, while ServerProcess keeps its child between Start and Stop. The pids of
 * running servers are also held in a list local to this file, which lets StopAllServers reach them
 * without their objects. Each path that reaps a server takes its pid off that list, because the
 * system may then give the number to another process.
 */
#include "bench/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace plek::bench {
namespace {

// The result borrows the strings' own buffers, so `texts` must outlive it unchanged. The closing
// null marks the end for posix_spawn: two texts give three entries.
std::vector<char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
}

// Spawns `argv` with stdin from /dev/null, stdout to `stdout_fd` (-1: /dev/null) and stderr to
// /dev/null.
Status Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             int stdout_fd, pid_t* pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // dup2 leaves close-on-exec off on the copy, so Capture's pipe end survives the exec as
  // descriptor 1 while the original closes.
  if (stdout_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args = Pointers(argv);
  std::vector<char*> envp = Pointers(env);
  // args[0] is used as a path, with no search of PATH. An empty `env` would yield a block holding
  // just the null, so `environ` is passed instead.
  const int rc = posix_spawn(pid, args[0], &actions, nullptr, args.data(),
                             env.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) return Status::Error("cannot run " + argv[0] + ": " + std::strerror(rc));
  return Status();
}

// Reaps `pid` and turns its wait status into one number: exit(3) gives 3, death by SIGTERM (15)
// gives 143. On an error the outputs are left alone.
Status Wait(pid_t pid, int* exit_code, long* peak_kb = nullptr) {
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return Status::Error(std::string("wait4: ") + std::strerror(errno));
  }
  *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (peak_kb != nullptr) *peak_kb = usage.ru_maxrss;
  return Status();
}

// The servers started and not yet stopped. One owner thread, like the objects.
std::vector<pid_t>& LiveServers() {
  static std::vector<pid_t> live;
  return live;
}

}  // namespace

Status TimedRun(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                double* seconds, int* exit_code, long* peak_kb) {
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (Status s = Spawn(argv, env, -1, &pid); !s.ok()) return s;
  // The status is held back so that the clock is read right after the wait, before returning.
  Status waited = Wait(pid, exit_code, peak_kb);
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return waited;
}

Status Capture(const std::vector<std::string>& argv, std::string* out) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Status::Error("pipe failed");
  pid_t pid = -1;
  // The parent's copy of the write end must be closed after the spawn; while it is open, the read
  // loop would never see end of file.
  Status s = Spawn(argv, {}, fds[1], &pid);
  ::close(fds[1]);
  if (!s.ok()) {
    ::close(fds[0]);
    return s;
  }
  out->clear();
  char buffer[4096];
  // The pipe is drained before the wait: a child with more output than the pipe holds would block
  // in write and never exit.
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      out->append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fds[0]);
  int code = 0;
  if (Status w = Wait(pid, &code); !w.ok()) return w;
  if (code != 0) return Status::Error(argv[0] + " exited with status " + std::to_string(code));
  return Status();
}

ServerProcess::~ServerProcess() { Stop(); }

Status ServerProcess::Start(const std::string& program, const std::string& data_dir,
                            const std::string& scratch) {
  Stop();
  // A port file left by an earlier run must go first, or the loop below would take its port for
  // the new server's.
  const std::string port_file = scratch + "/server.port";
  ::unlink(port_file.c_str());
  pid_t pid = -1;
  if (Status s = Spawn({program, "--data", data_dir, "--port-file", port_file}, {}, -1, &pid);
      !s.ok()) {
    return s;
  }
  pid_ = pid;
  LiveServers().push_back(pid_);
  // 1000 tries with a 10 ms sleep after each make up the 10 s limit.
  for (int i = 0; i < 1000; ++i) {
    std::ifstream in(port_file);
    int port = 0;
    if (in >> port && port > 0) {
      base_url_ = "http://127.0.0.1:" + std::to_string(port) + "/";
      return Status();
    }
    int status = 0;
    // With WNOHANG this returns 0 while the server runs. A return of the pid means it has been
    // reaped, so `pid_` is cleared here to keep Stop from signalling a number no longer ours.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      std::erase(LiveServers(), pid_);
      pid_ = -1;
      return Status::Error(program + " ended before it served");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Stop();
  return Status::Error(program + " wrote no port within 10 s");
}

void ServerProcess::Stop() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGTERM);
  int code = 0;
  (void)Wait(pid_, &code);
  std::erase(LiveServers(), pid_);
  pid_ = -1;
}

// The objects keep their `pid_`, so no ServerProcess may be stopped or destroyed after this call.
void StopAllServers() {
  for (const pid_t pid : LiveServers()) {
    ::kill(pid, SIGTERM);
    int code = 0;
    (void)Wait(pid, &code);
  }
  LiveServers().clear();
}

}  // namespace plek::bench
