#include "base/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace plek {
namespace {

// Waits until `fd` takes data again; 0, or the errno that ends the wait.
int WaitWritable(int fd) {
  pollfd p{fd, POLLOUT, 0};
  for (;;) {
    const int n = ::poll(&p, 1, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (p.revents & POLLNVAL) return EBADF;
    // POLLERR and POLLHUP fall through: the next write reports the real error.
    return 0;
  }
}

}  // namespace

int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (const int err = WaitWritable(fd); err != 0) return err;
        continue;
      }
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace plek
