// Finds the sockets of this process that carry given TCP connections, so that a test can look at
// the catalog server's end of a connection (its socket options) from outside the server.
//
// Thread-safe; the answer is a snapshot and a socket may close right after.
#pragma once

#include <string>
#include <vector>

namespace plek::catalog_server {

// Connected sockets whose local end is `local_ip`:`local_port` and, when `peer_port` is not -1,
// whose remote end is `peer_ip`:`peer_port`. Addresses in inet_ntop form.
std::vector<int> FindConnectionSockets(const std::string& local_ip, int local_port,
                                       const std::string& peer_ip = std::string(),
                                       int peer_port = -1);

}  // namespace plek::catalog_server
