// DatagramListener: a unix datagram socket of the test's own, standing in for a service
// manager's notification socket or the journal's.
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

  // The next datagram, whole at any size, waiting up to `bound` for it; nothing when none came.
  // A datagram that passes a descriptor (as the journal's clients pass a memory file for an entry
  // too large for a datagram) gives that file's content instead.
  std::optional<std::string> Receive(std::chrono::milliseconds bound);

  // Whether the last datagram received passed a descriptor.
  bool last_passed_descriptor() const { return last_passed_descriptor_; }

 private:
  std::string name_;
  int fd_ = -1;
  bool last_passed_descriptor_ = false;
};

// An abstract socket name that no other process uses: the test's pid and a counter.
std::string UniqueAbstractName();

}  // namespace plek::testing
