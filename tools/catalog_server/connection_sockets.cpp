/*
 * Walks the process's own descriptor table in /proc/self/fd and keeps the sockets whose ends, as
 * the kernel reports them, match the wanted addresses. An entry that fails one test is skipped and
 * the walk goes on, so one odd descriptor does not end the search.
 */
#include "catalog_server/connection_sockets.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

namespace plek::catalog_server {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const noexcept { closedir(dir); }
};

// Turns a kernel address into text and a host-order port, so that callers compare plain strings
// and numbers. On false, for a family other than IPv4 or IPv6, neither output is written.
bool Address(const sockaddr_storage& address, std::string* ip, int* port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) == nullptr) return false;
    *port = ntohs(v4->sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    if (inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text) == nullptr) return false;
    *port = ntohs(v6->sin6_port);
  } else {
    return false;
  }
  *ip = text;
  return true;
}

}  // namespace

std::vector<int> FindConnectionSockets(const std::string& local_ip, int local_port,
                                       const std::string& peer_ip, int peer_port) {
  std::vector<int> found;
  std::unique_ptr<DIR, DirCloser> dir(opendir("/proc/self/fd"));
  if (dir == nullptr) return found;
  while (const dirent* entry = readdir(dir.get())) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // Drops "." and "..", where strtol stops at the first character.
    if (end == entry->d_name || *end != '\0') continue;
    struct stat st;
    // Also drops the descriptor that the directory stream itself holds open during the walk.
    if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    sockaddr_storage local{}, peer{};
    socklen_t local_size = sizeof local, peer_size = sizeof peer;
    // A listening socket has no peer, so getpeername fails on it and a listener at the same local
    // port stays out of the result.
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
        getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) {
      continue;
    }
    std::string ip, remote_ip;
    int port = 0, remote_port = 0;
    if (!Address(local, &ip, &port) || !Address(peer, &remote_ip, &remote_port)) continue;
    if (ip != local_ip || port != local_port) continue;
    // With a `peer_port` of -1 the remote end is not compared at all, even if `peer_ip` is given.
    if (peer_port != -1 && (remote_ip != peer_ip || remote_port != peer_port)) continue;
    found.push_back(static_cast<int>(fd));
  }
  return found;
}

}  // namespace plek::catalog_server
