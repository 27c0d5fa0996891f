// SilentListener: a TCP port on 127.0.0.1 that takes connections (the kernel completes them) and
// never says a word, for tests of the time limits of a handshake.
//
// One owner; the port is closed with the object.
#pragma once

namespace plek::testing {

class SilentListener {
 public:
  // Listens on a free port; port() is 0 when that failed.
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace plek::testing
