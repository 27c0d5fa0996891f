/*
 * Makes a loopback TCP socket and reports its port, which changes from 0 only after every call has
 * succeeded, so callers can test the port alone.
 */
#include "loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace plek::testing {

LoopbackSocket BindLoopback(bool listen) {
  LoopbackSocket out;
  out.fd = File(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!out.fd.is_open()) return out;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The zero port in `address` makes the kernel choose one; getsockname then overwrites `address`
  // with the real port.
  if (::bind(out.fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (listen && ::listen(out.fd.get(), 16) != 0) ||
      ::getsockname(out.fd.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return out;
  }
  out.port = ntohs(address.sin_port);
  return out;
}

}  // namespace plek::testing
