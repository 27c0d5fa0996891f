// A TCP socket bound to a free port of 127.0.0.1, for the tests' own servers and dead ports.
//
// Plain values; no thread rules of their own.
#pragma once

#include "base/file.h"

namespace plek::testing {

struct LoopbackSocket {
  File fd;       // Not open when binding failed.
  int port = 0;  // 0 when binding (or listening) failed.
};

// Binds a new socket to 127.0.0.1 on a port the kernel picks, and listens on it when `listen` is
// true. A socket bound and never listened on refuses connections while it holds its port.
LoopbackSocket BindLoopback(bool listen);

}  // namespace plek::testing
