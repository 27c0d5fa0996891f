// Process set-up done once at start-up, before anything is logged.
//
// The programs call PrepareProcess first: the service from its start-up resolution, which runs
// during static initialisation and writes the first log line; a tool at the top of its main.
// Call it from the start-up thread, before other threads exist. The catalog server calls it as it
// starts, for the tests and benchmarks that run it in-process: their standard descriptors are
// open, so only SIGPIPE changes there.
#pragma once

namespace plek {

// Keeps descriptors 0, 1 and 2 taken: any that is closed gets /dev/null, read-only, so that no
// later socket or file lands on it and a write meant for the closed stream fails (EBADF) instead
// of reaching that file. Ignores SIGPIPE, so that writing to a pipe or socket whose reader has
// gone fails with EPIPE instead of killing the process. Runs once; later calls do nothing.
void PrepareProcess();

}  // namespace plek
