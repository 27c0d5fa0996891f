/*
 * Opens and replaces files while refusing a symbolic link as the last part of the path.
 * ReplaceOutputFile builds on OpenOutputFile: it fills a temporary sibling, closes it, and only
 * then renames it into place.
 */
#include "catalog_server/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/write_all.h"

namespace plek::catalog_server {
namespace {

// ELOOP is what open reports when O_NOFOLLOW meets a link; the system's own text for it speaks of
// too many levels of links, which would mislead here.
Status OpenError(const std::string& what, const std::string& path, int error) {
  return Status::Error("cannot open " + what + " " + path + ": " +
                       (error == ELOOP ? "it is a symbolic link" : std::strerror(error)));
}

}  // namespace

Status OpenOutputFile(const std::string& what, const std::string& path, bool append, File* out) {
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  File fd(::open(path.c_str(), flags, 0644));
  if (fd.get() < 0) return OpenError(what, path, errno);
  *out = std::move(fd);
  return Status();
}

Status ReplaceOutputFile(const std::string& what, const std::string& path,
                         const std::string& text) {
  // rename(2) would replace a link at `path` rather than follow it, but a link there means
  // someone expects us to write elsewhere: say so instead.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    return Status::Error("cannot write " + what + " " + path + ": it is a symbolic link");
  }
  // A sibling name keeps both in one directory, as rename cannot move a file across file systems.
  // A leftover from a failed run is emptied by the next open.
  const std::string temporary = path + ".tmp";
  File file;
  if (Status s = OpenOutputFile(what, temporary, /*append=*/false, &file); !s.ok()) return s;
  if (const int error = WriteAll(file.get(), text); error != 0) {
    return Status::Error("cannot write " + what + " " + temporary + ": " + std::strerror(error));
  }
  // Closed before the rename, so that an error reported only at close leaves the old file at
  // `path` in place.
  if (Status s = file.Close(); !s.ok()) return s;
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    return Status::Error("cannot write " + what + " " + path + ": " + std::strerror(errno));
  }
  return Status();
}

}  // namespace plek::catalog_server
