// The command line of the catalog-server program (installed as plek-catalog-server): flags to
// options and path rules, and the usage text that explains them (kServerUsage, printed by --help).
//
// Flags that name a PATH add to the rule for that request path (see catalog_server.h); the
// others set the server's options.
//
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/status.h"
#include "catalog_server/catalog_server.h"

namespace plek::catalog_server {

struct ServerFlags {
  CatalogServerOptions options;
  std::vector<std::pair<std::string, Rule>> rules;  // In order of first mention.
  std::string port_file;  // When set, the bound port is written there, as decimal text.
  bool help = false;
  bool version = false;
};

// Every flag and what it does, for --help and after a command-line error.
extern const char kServerUsage[];

// Parses `args` (without the program name). Fails, saying which, on an unknown option ("unknown
// option --x"), a flag without its value ("missing value after --x", also when the next argument
// is a flag), a bad value, or --cert without --key.
Status ParseServerFlags(const std::vector<std::string>& args, ServerFlags* flags);

// Fails unless `dir` is a directory this process can read.
Status CheckCatalogDir(const std::string& dir);

}  // namespace plek::catalog_server
