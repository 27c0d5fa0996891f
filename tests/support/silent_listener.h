// SilentListener: a TCP port on 127.0.0.1 that takes connections (the kernel completes them) and
// never says a word, for tests of the time limits of a handshake.
//
// One owner; the port is closed with the object.
#pragma once

#include "loopback_socket.h"

namespace plek::testing {

class SilentListener {
 public:
  // Listens on a free port; port() is 0 when that failed.
  SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  int port() const { return socket_.port; }

 private:
  LoopbackSocket socket_;
};

}  // namespace plek::testing
