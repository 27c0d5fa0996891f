#include "journal_namespace.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace plek::testing {
namespace {

// In the child: the namespace, private so that nothing mounted here reaches the host.
bool EnterJournalNamespace(const std::string& dir) {
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("tmpfs", "/run", "tmpfs", 0, nullptr) == 0 && ::mkdir("/run/systemd", 0755) == 0 &&
         ::mkdir("/run/systemd/journal", 0755) == 0 &&
         ::mount(dir.c_str(), "/run/systemd/journal", nullptr, MS_BIND, nullptr) == 0;
}

}  // namespace

int RunWithJournalDir(const std::string& dir, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (!EnterJournalNamespace(dir)) ::_exit(kNoJournalNamespace);
    ::_exit(body());
  }
  int status;
  pid_t waited;
  do {
    waited = ::waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace plek::testing
