/*
 * Makes a uniquely named directory and deletes it with the object; an empty path_ marks a failed
 * creation and leaves nothing to delete.
 */
#include "temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

namespace plek::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/plek-test.XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) != nullptr) {
    path_ = buffer.data();
  } else {
    ADD_FAILURE() << "cannot make a temporary directory from " << pattern;
  }
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // With an error_code, remove_all reports file system errors there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace plek::testing
