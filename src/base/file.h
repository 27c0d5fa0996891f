// File and BufferedFile: move-only owners of an open file descriptor and of a C stream.
//
// The destructor closes what is still owned and ignores the result: it has nobody to tell. A
// caller that cares whether the data reached the file (a late write error shows only at close)
// calls Close and checks the Status. One owner at a time; an object is not shared between threads
// without a lock of the caller's.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "base/status.h"

namespace plek {

// A failure of `action` (a system call's name) on `path` with errno `err`: "open a/b: No such
// file or directory". An empty `path` is left out.
Status ErrnoStatus(std::string_view action, std::string_view path, int err);

class File {
 public:
  // Owns nothing.
  File() = default;
  // Takes ownership of `fd`; -1 owns nothing.
  explicit File(int fd) noexcept : fd_(fd) {}
  File(File&& other) noexcept : fd_(other.Release()) {}
  // Closes what this object owned (ignoring the result) and takes over `other`'s descriptor.
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // Closes the descriptor if one is still owned; a failure is ignored.
  ~File();

  // Opens `path` with open(2), `flags` plus O_CLOEXEC, and `mode` for a created file. On failure
  // `*out` is left as it was.
  [[nodiscard]] static Status Open(const std::string& path, int flags, mode_t mode, File* out);
  // Opens a pipe with pipe2(2), `flags` plus O_CLOEXEC.
  [[nodiscard]] static Status Pipe(File* read_end, File* write_end, int flags = 0);

  bool is_open() const { return fd_ >= 0; }
  // The descriptor, or -1.
  int get() const { return fd_; }
  // Gives up ownership and returns the descriptor (-1 when none was owned).
  int Release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor and reports close(2)'s error; ok when nothing was owned. The
  // descriptor is released even when close fails (Linux never keeps it open), so no retry.
  [[nodiscard]] Status Close();

 private:
  int fd_ = -1;
};

class BufferedFile {
 public:
  BufferedFile() = default;
  // Takes ownership of `stream`; nullptr owns nothing.
  explicit BufferedFile(std::FILE* stream) noexcept : stream_(stream) {}
  BufferedFile(BufferedFile&& other) noexcept : stream_(other.Release()) {}
  BufferedFile& operator=(BufferedFile&& other) noexcept;
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;
  // Closes the stream if one is still owned; buffered data that cannot be written is lost
  // silently.
  ~BufferedFile();

  // Opens `path` with fopen(3) `mode` ("r", "w", "a"...), close-on-exec. On failure `*out` is left
  // as it was.
  [[nodiscard]] static Status Open(const std::string& path, std::string_view mode,
                                   BufferedFile* out);

  bool is_open() const { return stream_ != nullptr; }
  std::FILE* get() const { return stream_; }
  std::FILE* Release() noexcept {
    std::FILE* stream = stream_;
    stream_ = nullptr;
    return stream;
  }
  // Flushes and closes the stream with fclose(3) and reports its error, which is where a failed
  // buffered write shows; ok when nothing was owned.
  [[nodiscard]] Status Close();

 private:
  std::FILE* stream_ = nullptr;
};

}  // namespace plek
