#include "base/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace plek {

Status OpenRegularFile(const std::string& path, File* out) {
  File file;
  if (Status s = File::Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, &file); !s.ok()) return s;
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return ErrnoStatus("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return Status::Error(path + ": not a regular file");
  *out = std::move(file);
  return Status();
}

Status ReadAllBounded(int fd, size_t max_bytes, std::string* content) {
  content->clear();
  struct stat st;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    // One allocation for the usual case; the size may change while we read, so it is a hint.
    content->reserve(std::min(static_cast<size_t>(st.st_size), max_bytes) + 1);
  }
  char buffer[1 << 16];
  for (;;) {
    // Never ask for more than one byte past the limit: that byte alone says "too large".
    const size_t left = max_bytes - content->size();  // the loop keeps size <= max_bytes
    const ssize_t n = ::read(fd, buffer, left < sizeof buffer ? left + 1 : sizeof buffer);
    if (n == 0) return Status();
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoStatus("read", "", errno);
    }
    content->append(buffer, static_cast<size_t>(n));
    if (content->size() > max_bytes) {
      return Status::Error("larger than " + std::to_string(max_bytes) + " bytes");
    }
  }
}

Status ReadRegularFile(const std::string& path, size_t max_bytes, std::string* content) {
  File file;
  if (Status s = OpenRegularFile(path, &file); !s.ok()) return s;
  if (Status s = ReadAllBounded(file.get(), max_bytes, content); !s.ok()) {
    return Status::Error(path + ": " + s.message());
  }
  return file.Close();
}

}  // namespace plek
