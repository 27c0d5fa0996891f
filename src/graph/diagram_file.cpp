#include "graph/diagram_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/file.h"
#include "base/write_all.h"

namespace plek::graph {

Status WriteDiagramFile(const std::string& path, std::string_view bytes) {
  // A FIFO nobody reads would block a plain open for ever; without blocking it fails (ENXIO).
  File file;
  if (Status s = File::Open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, 0660, &file);
      !s.ok()) {
    return s;
  }
  // Once open, writes go as through a shell redirection: to a reader at its own pace.
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
    return ErrnoStatus("fcntl", path, errno);
  }
  if (const int err = WriteAll(file.get(), bytes); err != 0) {
    return ErrnoStatus("write", path, err);
  }
  // A late write error (a full disk on some file systems) shows only here.
  if (::close(file.Release()) != 0) return ErrnoStatus("close", path, errno);
  return Status();
}

}  // namespace plek::graph
