// Replacing a file whole: readers of the path see the old content or the new, never a part, and
// nothing but the file itself is left in its directory, whatever fails.
//
// Safe from any thread; two writers of the same path each replace it whole, the last one winning.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/status.h"

namespace plek {

// How many temporary names a replacement tries before it gives up: another writer, or a crashed
// one, may hold the first.
inline constexpr int kMaxTemporaryNames = 8;

// Writes `bytes` to a new file in `dir` (a directory path ending with "/"), flushes it to the disk
// and renames it over `dir` + `name`. The new file is made with `mode` as reduced by the umask,
// whatever the old one had. On failure the old file is left as it was and the temporary file is
// removed; the message names the step and the path that failed ("write DIR.NAME.123-0.tmp: No
// space left on device").
[[nodiscard]] Status ReplaceFile(const std::string& dir, const std::string& name,
                                 std::string_view bytes, mode_t mode);

// Removes `path` when it is there; a path that names nothing is no failure. A directory is not
// removed: that fails.
[[nodiscard]] Status RemoveFileIfPresent(const std::string& path);

}  // namespace plek
