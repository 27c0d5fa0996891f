// The floor for loading: a blocking send/recv HTTP/1.1 client of the bench's own, over one kept-
// alive loopback connection, sending the requests our client sends (same target, Host, User-Agent,
// Accept-Encoding, the cookies of earlier answers) and reading each answer by its Content-Length.
// It does nothing else, so it costs what a request and an answer cost on this machine.
//
// Plain http only; no redirects, no chunked or compressed bodies. Not thread-safe; one thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/status.h"

namespace plek::bench {

// GETs each of `paths` (relative to "http://127.0.0.1:<port>/") in order over one connection.
// Fails on a broken connection, an answer it cannot read, or a status other than 200.
// `*body_bytes` is the sum of the body sizes.
Status SocketLoop(int port, const std::vector<std::string>& paths, size_t* body_bytes);

}  // namespace plek::bench
