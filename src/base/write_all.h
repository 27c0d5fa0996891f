// WriteAll: one whole buffer to a file descriptor, unbuffered.
//
// Safe from any thread; callers that need lines not to mix hold their own lock.
#pragma once

#include <string_view>

namespace plek {

// Writes all of `data` to `fd` with write(2), going on after short writes and EINTR. A descriptor
// that is non-blocking (a terminal or pipe whose other side set O_NONBLOCK on the shared file)
// can refuse with EAGAIN while it is full: then this waits with poll(2) until it is writable and
// goes on, for as long as it takes. Returns 0, or the errno of the write (or poll) that failed.
int WriteAll(int fd, std::string_view data);

}  // namespace plek
