// plek-catalog-server (built as catalog-server): serves a catalog directory on a loopback port
// until SIGINT or SIGTERM, for the demo, the benchmarks and tests that run it as a child process.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/process_setup.h"
#include "base/version_text.h"
#include "catalog_server/catalog_server.h"
#include "catalog_server/output_file.h"
#include "catalog_server/server_flags.h"

int main(int argc, char** argv) {
  plek::PrepareProcess();
  using plek::catalog_server::CatalogServer;
  plek::catalog_server::ServerFlags flags;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (plek::Status s = plek::catalog_server::ParseServerFlags(args, &flags); !s.ok()) {
    std::fprintf(stderr, "plek-catalog-server: %s\n%s", s.message().c_str(),
                 plek::catalog_server::kServerUsage);
    return 2;
  }
  if (flags.help) {
    std::fputs(plek::catalog_server::kServerUsage, stdout);
    return 0;
  }
  if (flags.version) {
    std::fputs(plek::VersionText("plek-catalog-server").c_str(), stdout);
    return 0;
  }
  if (!flags.options.data_dir.empty()) {
    if (plek::Status s = plek::catalog_server::CheckCatalogDir(flags.options.data_dir); !s.ok()) {
      std::fprintf(stderr, "plek-catalog-server: %s\n", s.message().c_str());
      return 2;
    }
  }
  // Nobody reads the request list of this process; the log file is its record.
  flags.options.keep_requests = false;

  // Blocked before the serving threads start, so they inherit the mask and sigwait gets them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  CatalogServer server(flags.options);
  for (auto& [path, rule] : flags.rules) server.SetRule(path, rule);
  if (plek::Status s = server.Start(); !s.ok()) {
    std::fprintf(stderr, "plek-catalog-server: %s\n", s.message().c_str());
    return 1;
  }
  if (!flags.port_file.empty()) {
    const plek::Status s = plek::catalog_server::ReplaceOutputFile(
        "the port file", flags.port_file, std::to_string(server.port()) + "\n");
    if (!s.ok()) {
      std::fprintf(stderr, "plek-catalog-server: %s\n", s.message().c_str());
      return 1;
    }
  }
  const std::string also =
      flags.options.ipv6 ? " and http://[::1]:" + std::to_string(server.port()) + "/" : "";
  std::printf("plek-catalog-server: serving %s at %s%s\n",
              flags.options.data_dir.empty() ? "no catalog" : flags.options.data_dir.c_str(),
              server.BaseUrl().c_str(), also.c_str());
  std::fflush(stdout);

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  server.Stop();
  return 0;
}
