// Child processes for the benchmarks: a catalog server that lives as long as its owner, and timed
// runs of a program from exec to exit.
//
// Client and server run in separate processes so that they never share an allocator, a scheduler
// queue or a page cache budget by accident. Not thread-safe; one owner thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/status.h"

namespace plek::bench {

// Runs `argv` with the environment `env` (NAME=VALUE entries; empty: inherit), its standard
// output and error sent to /dev/null, and waits for it. Sets `*seconds` to the time from just
// before the spawn to the end of the wait, and `*exit_code` to its exit status (128 + the signal
// when a signal ended it); with `peak_kb`, that to its peak resident set in kB.
Status TimedRun(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                double* seconds, int* exit_code, long* peak_kb = nullptr);

// Runs `argv` and returns its standard output in `*out`; fails unless it exits with status 0.
Status Capture(const std::vector<std::string>& argv, std::string* out);

// A catalog-server program serving `data_dir` on a free loopback port, stopped (SIGTERM, then
// waited for) when the object dies.
class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts `program` (the catalog-server binary) on `data_dir` and waits until it serves;
  // `scratch` is a directory for its port file.
  Status Start(const std::string& program, const std::string& data_dir, const std::string& scratch);
  // Stops the server; safe to call more than once.
  void Stop();

  // "http://127.0.0.1:<port>/".
  const std::string& base_url() const { return base_url_; }

 private:
  pid_t pid_ = -1;
  std::string base_url_;
};

// Stops every ServerProcess still running; for a program about to exit without unwinding.
void StopAllServers();

}  // namespace plek::bench
