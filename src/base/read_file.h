// Reading a regular file whole, with a byte limit.
//
// Only regular files count: a FIFO, a device (a link to /dev/zero), a socket or a directory is
// refused before anything is read, and the open never blocks (O_NONBLOCK), so a FIFO without a
// writer cannot stall the caller. Safe from any thread; no state.
#pragma once

#include <cstddef>
#include <string>

#include "base/file.h"
#include "base/status.h"

namespace plek {

// Opens `path` read-only without blocking and checks that it is a regular file (following
// symbolic links). On failure `*out` is left as it was.
[[nodiscard]] Status OpenRegularFile(const std::string& path, File* out);

// Reads at most `max_bytes` from `fd` into `*content` (replacing it), retrying on EINTR. Fails
// when the file holds more than `max_bytes`, or on a read error.
[[nodiscard]] Status ReadAllBounded(int fd, size_t max_bytes, std::string* content);

// The whole content of the regular file at `path` into `*content`. Fails when the file cannot be
// opened, is not a regular file, holds more than `max_bytes`, or cannot be read; `*content` is
// then unspecified.
[[nodiscard]] Status ReadRegularFile(const std::string& path, size_t max_bytes,
                                     std::string* content);

}  // namespace plek
