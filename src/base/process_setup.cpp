#include "base/process_setup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace plek {

void PrepareProcess() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int fd = 0; fd <= 2; ++fd) {
      if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
      // open(2) takes the lowest free descriptor, which is `fd` itself; inherited by children
      // on purpose, as the standard streams are.
      const int got = ::open("/dev/null", O_RDONLY);
      if (got >= 0 && got != fd) ::close(got);
    }
    ::signal(SIGPIPE, SIG_IGN);
  });
}

}  // namespace plek
