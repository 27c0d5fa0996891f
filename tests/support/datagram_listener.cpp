/*
 * Binds a Unix datagram socket to a path or an '@' name and hands back one datagram per Receive.
 * The constructor sets fd_ only once bind has succeeded; while it is negative, Receive returns
 * nothing and the destructor has nothing to undo. A datagram that carries a file descriptor yields
 * that file's contents instead of its own bytes.
 */
#include "datagram_listener.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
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
  // A path needs one more byte for its closing zero: with Linux's 108-byte sun_path, a path may
  // have 107 bytes and an abstract name 108.
  if (name_.empty() || name_.size() + (abstract ? 0 : 1) > sizeof addr.sun_path) return;
  std::memcpy(addr.sun_path, name_.data(), name_.size());
  if (abstract) addr.sun_path[0] = '\0';
  // The length must be exact for an abstract name, where a trailing zero would count as part of
  // the name.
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
  // Closing a socket leaves its path in the file system.
  if (name_.front() == '/') ::unlink(name_.c_str());
}

std::optional<std::string> DatagramListener::Receive(std::chrono::milliseconds bound) {
  if (fd_ < 0) return std::nullopt;
  pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
  int ready;
  do {
    // A bound of 0 only looks at the queue; a signal restarts the whole bound.
    ready = ::poll(&p, 1, static_cast<int>(bound.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return std::nullopt;
  // A unix datagram's whole size, before it is taken.
  const ssize_t size = ::recv(fd_, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
  if (size < 0) return std::nullopt;
  std::string data(static_cast<size_t>(size), '\0');
  iovec part{.iov_base = data.data(), .iov_len = data.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(fd_, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  if (n < 0) return std::nullopt;
  data.resize(static_cast<size_t>(n));
  last_passed_descriptor_ = false;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    int passed;
    std::memcpy(&passed, CMSG_DATA(c), sizeof passed);
    last_passed_descriptor_ = true;
    data.clear();
    char buffer[65536];
    ssize_t got;
    off_t at = 0;
    // pread starts at 0 whatever the offset shared with the sender, which stands at the end after
    // writing.
    while ((got = ::pread(passed, buffer, sizeof buffer, at)) > 0) {
      data.append(buffer, static_cast<size_t>(got));
      at += got;
    }
    ::close(passed);
    if (got < 0) return std::nullopt;
  }
  return data;
}

std::string UniqueAbstractName() {
  // The pid keeps test processes running at once apart, the counter the names within one.
  static std::atomic<int> counter{0};
  return "@plek-test-notify-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

}  // namespace plek::testing
