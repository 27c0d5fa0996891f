/*
 * Sends one datagram to a service manager's unix socket. Notify takes the name from the
 * environment, treats a missing or empty one as success, and otherwise hands over to NotifyTo,
 * which checks the name, builds the address and sends. Supervised makes the same test on the
 * variable as Notify.
 */
#include "service/notify.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "base/file.h"

namespace plek::service {

Status NotifyTo(std::string_view socket, std::string_view message) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const bool abstract = !socket.empty() && socket.front() == '@';
  if (socket.empty() || (socket.front() != '/' && !abstract)) {
    return Status::Error("notify socket \"" + std::string(socket) +
                         "\" is neither a path nor an abstract name");
  }
  // A path needs its terminating zero byte inside sun_path; an abstract name is counted exactly.
  if (socket.size() + (abstract ? 0 : 1) > sizeof addr.sun_path) {
    // With the 108-byte sun_path of Linux, a path may have 107 bytes and an abstract name 108, its
    // "@" included.
    return Status::Error("notify socket name too long: " + std::string(socket));
  }
  // `addr` starts zeroed, so a path already has its terminator after this copy.
  std::memcpy(addr.sun_path, socket.data(), socket.size());
  if (abstract) addr.sun_path[0] = '\0';
  // "/run/n" counts 7 bytes and "@n" counts 2; a surplus zero would become part of an abstract
  // name and address another socket.
  const auto length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socket.size() + (abstract ? 0 : 1));

  const File fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return ErrnoStatus("socket", socket, errno);

  ssize_t sent;
  // Only an interrupted call is repeated. A full queue gives EAGAIN on this non-blocking socket
  // and is returned as an error.
  do {
    sent = ::sendto(fd.get(), message.data(), message.size(), MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&addr), length);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) return ErrnoStatus("sendto", socket, errno);
  // A datagram goes whole or not at all.
  return Status();
}

Status Notify(std::string_view message) {
  const char* socket = std::getenv(kNotifySocketVariable);
  if (socket == nullptr || *socket == '\0') return Status();
  return NotifyTo(socket, message);
}

bool Supervised() {
  const char* socket = std::getenv(kNotifySocketVariable);
  return socket != nullptr && *socket != '\0';
}

}  // namespace plek::service
