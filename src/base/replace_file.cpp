#include "base/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "base/file.h"
#include "base/write_all.h"

namespace plek {
namespace {

// Removes the temporary file unless it was renamed into place.
class TemporaryName {
 public:
  TemporaryName() = default;
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  ~TemporaryName() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  void Set(std::string path) { path_ = std::move(path); }
  const std::string& path() const { return path_; }
  void Keep() { path_.clear(); }

 private:
  std::string path_;
};

}  // namespace

Status ReplaceFile(const std::string& dir, const std::string& name, std::string_view bytes,
                   mode_t mode) {
  TemporaryName temporary;
  File file;
  // The pid keeps two processes apart; the attempt number a name left by a crash.
  const std::string stem = dir + "." + name + "." + std::to_string(::getpid()) + "-";
  for (int attempt = 0; !file.is_open(); ++attempt) {
    const std::string path = stem + std::to_string(attempt) + ".tmp";
    // O_EXCL also refuses a symbolic link planted at the name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
    if (fd >= 0) {
      file = File(fd);
      temporary.Set(path);
    } else if (errno != EEXIST || attempt + 1 == kMaxTemporaryNames) {
      return ErrnoStatus("open", path, errno);
    }
  }
  if (const int err = WriteAll(file.get(), bytes); err != 0) {
    return ErrnoStatus("write", temporary.path(), err);
  }
  if (::fsync(file.get()) != 0) return ErrnoStatus("fsync", temporary.path(), errno);
  if (::close(file.Release()) != 0) return ErrnoStatus("close", temporary.path(), errno);
  const std::string path = dir + name;
  if (::rename(temporary.path().c_str(), path.c_str()) != 0) {
    return ErrnoStatus("rename", temporary.path() + " to " + path, errno);
  }
  temporary.Keep();
  // The rename itself reaches the disk with the directory. The content is whole either way, and
  // some file systems cannot sync a directory, so a failure here is not one of the replacement.
  File directory(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.is_open()) (void)::fsync(directory.get());
  return Status();
}

Status RemoveFileIfPresent(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return ErrnoStatus("remove", path, errno);
  return Status();
}

}  // namespace plek
