// What the tests read and write of files: a whole file as text, a file written whole, the names in
// a folder, permission bits. For checking what a program left behind and for preparing its input;
// the system's own readers and writers are src/base/.
//
// No state; the file system's thread rules.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace plek::testing {

// The whole content of `path`, or nothing when it cannot be opened.
std::optional<std::string> ReadFile(const std::string& path);

// Writes `text` as the whole of `path`, making the folders above it first.
void WriteFile(const std::string& path, const std::string& text);

// The names in `dir`, sorted, "." and ".." left out (a temporary file left behind shows here).
// Throws std::filesystem::filesystem_error when `dir` cannot be read, which fails the test.
std::vector<std::string> Entries(const std::string& dir);

// The permission bits of what `path` names itself (a symbolic link is not followed), or -1 when
// nothing is there.
int ModeOf(const std::string& path);

// The process's umask, left as it is.
int CurrentUmask();

}  // namespace plek::testing
