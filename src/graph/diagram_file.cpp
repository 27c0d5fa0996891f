#include "graph/diagram_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/write_all.h"

namespace plek::graph {
namespace {

// Closes a descriptor that was not handed back with Release.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

Status ErrnoStatus(const char* what, const std::string& path, int err) {
  return Status::Error(std::string(what) + " " + path + ": " + std::strerror(err));
}

}  // namespace

Status WriteDiagramFile(const std::string& path, std::string_view bytes) {
  // A FIFO nobody reads would block a plain open for ever; without blocking it fails (ENXIO).
  ScopedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0660));
  if (fd.get() < 0) return ErrnoStatus("open", path, errno);
  // Once open, writes go as through a shell redirection: to a reader at its own pace.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
    return ErrnoStatus("fcntl", path, errno);
  }
  if (const int err = WriteAll(fd.get(), bytes); err != 0) return ErrnoStatus("write", path, err);
  // A late write error (a full disk on some file systems) shows only here.
  if (::close(fd.Release()) != 0) return ErrnoStatus("close", path, errno);
  return Status();
}

}  // namespace plek::graph
