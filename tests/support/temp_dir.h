// TempDir: a fresh directory under $TMPDIR (or /tmp) that is removed, with its content, when the
// object goes away.
//
// One owner; no thread rules beyond the file system's.
#pragma once

#include <string>

namespace plek::testing {

class TempDir {
 public:
  // Creates the directory; when that fails, fails the current test and path() is empty.
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace plek::testing
