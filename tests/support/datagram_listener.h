// DatagramListener: a unix datagram socket of the test's own, standing in for a service
// manager's notification socket.
//
// Bound either to a path or to an abstract name; name() gives it as $NOTIFY_SOCKET would name it
// ("/..." or "@..."). One owner, one reading thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace plek::testing {

class DatagramListener {
 public:
  // Binds `socket`, a path ("/...") or an abstract name ("@..."); ok() tells whether it worked.
  explicit DatagramListener(std::string socket);
  ~DatagramListener();
  DatagramListener(const DatagramListener&) = delete;
  DatagramListener& operator=(const DatagramListener&) = delete;

  bool ok() const { return fd_ >= 0; }
  const std::string& name() const { return name_; }

  // The next datagram, waiting up to `bound` for it; nothing when none came.
  std::optional<std::string> Receive(std::chrono::milliseconds bound);

 private:
  std::string name_;
  int fd_ = -1;
};

// An abstract socket name that no other process uses: the test's pid and a counter.
std::string UniqueAbstractName();

}  // namespace plek::testing
