/*
 * The constructor binds the socket, and only a bound descriptor reaches fd_, so after a failure
 * Receive returns nothing at once. The destructor removes a path's file; an abstract name vanishes
 * with its socket.
 */
#include "datagram_listener.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

namespace plek::testing {

DatagramListener::DatagramListener(std::string socket) : name_(std::move(socket)) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const bool abstract = !name_.empty() && name_.front() == '@';
  // A path needs one byte more for its terminator, while an abstract name has none and may fill
  // sun_path.
  if (name_.empty() || name_.size() + (abstract ? 0 : 1) > sizeof addr.sun_path) return;
  std::memcpy(addr.sun_path, name_.data(), name_.size());
  if (abstract) addr.sun_path[0] = '\0';
  // Every byte counted here becomes part of an abstract name, so the length is exact: "@ab" counts
  // 3 bytes, the path "/ab" counts 4.
  const auto length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name_.size() + (abstract ? 0 : 1));
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

DatagramListener::~DatagramListener() {
  if (fd_ < 0) return;
  ::close(fd_);
  if (name_.front() == '/') ::unlink(name_.c_str());
}

std::optional<std::string> DatagramListener::Receive(std::chrono::milliseconds bound) {
  if (fd_ < 0) return std::nullopt;
  pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
  int ready;
  do {
    ready = ::poll(&p, 1, static_cast<int>(bound.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return std::nullopt;
  char buffer[4096];
  const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n < 0) return std::nullopt;
  // An empty datagram has n of 0 and yields an empty string, not nothing.
  return std::string(buffer, static_cast<size_t>(n));
}

std::string UniqueAbstractName() {
  static std::atomic<int> counter{0};
  return "@plek-test-notify-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

}  // namespace plek::testing
