// WriteAll: one whole buffer to a file descriptor, unbuffered.
//
// Safe from any thread; callers that need lines not to mix hold their own lock.
#pragma once

#include <string_view>

namespace plek {

// Writes all of `data` to `fd` with write(2), retrying on EINTR and short writes. Returns 0, or the
// errno of the write that failed.
int WriteAll(int fd, std::string_view data);

}  // namespace plek
