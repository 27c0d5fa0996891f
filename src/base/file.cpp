/*
 * Turns failures of the descriptor and stdio calls into a Status with errno's text. Open and Pipe
 * wrap a new handle in a temporary and move it into the caller's object, which closes whatever
 * that object held. Close and the moves empty their source through Release, so its destructor has
 * nothing left to close.
 */
#include "base/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plek {

Status ErrnoStatus(std::string_view action, std::string_view path, int err) {
  std::string message(action);
  if (!path.empty()) message.append(" ").append(path);
  message.append(": ").append(std::strerror(err));
  return Status::Error(std::move(message));
}

File& File::operator=(File&& other) noexcept {
  // A self-move would otherwise close the descriptor and then store its dead number again.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

Status File::Open(const std::string& path, int flags, mode_t mode, File* out) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);  // opening a FIFO or a device may be interrupted
  if (fd < 0) return ErrnoStatus("open", path, errno);
  *out = File(fd);
  return Status();
}

Status File::Pipe(File* read_end, File* write_end, int flags) {
  int fds[2];
  if (::pipe2(fds, flags | O_CLOEXEC) != 0) return ErrnoStatus("pipe", "", errno);
  *read_end = File(fds[0]);
  *write_end = File(fds[1]);
  return Status();
}

Status File::Close() {
  if (fd_ < 0) return Status();
  // Release runs before close, so even a failed close leaves -1 here and the destructor cannot
  // close a number that has since been reused.
  if (::close(Release()) != 0) return ErrnoStatus("close", "", errno);
  return Status();
}

BufferedFile& BufferedFile::operator=(BufferedFile&& other) noexcept {
  if (this != &other) {
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = other.Release();
  }
  return *this;
}

BufferedFile::~BufferedFile() {
  if (stream_ != nullptr) std::fclose(stream_);
}

Status BufferedFile::Open(const std::string& path, std::string_view mode, BufferedFile* out) {
  // The added letter is the C library's close-on-exec flag: "r" becomes "re".
  const std::string with_cloexec = std::string(mode) + "e";
  std::FILE* stream = std::fopen(path.c_str(), with_cloexec.c_str());
  if (stream == nullptr) return ErrnoStatus("open", path, errno);
  *out = BufferedFile(stream);
  return Status();
}

Status BufferedFile::Close() {
  if (stream_ == nullptr) return Status();
  if (std::fclose(Release()) != 0) return ErrnoStatus("close", "", errno);
  return Status();
}

}  // namespace plek
