// The command line of the catalog-server program.
//
//   catalog-server [--data DIR] [--port N] [--port-file FILE] [--log FILE]
//                  [--cert PEM --key PEM] [--set-cookie VALUE]... [--gzip] [--delay-ms N]
//                  [--status PATH=CODE]... [--body PATH=TEXT]... [--body-size PATH=N]...
//                  [--header PATH=NAME:VALUE]... [--redirect PATH=LOCATION]...
//                  [--redirect-chain PATH=N:TARGET]... [--path-delay PATH=MS]...
//                  [--path-gzip PATH]... [--fault PATH=FAULT]...
//
// Flags that name a PATH add to the rule for that request path (see catalog_server.h); the
// others set the server's options. FAULT is one of drop, stall (no answer), cut (the head, then
// close), cut:N (the head and N body bytes, then close) and stall-body:N (the head and N body
// bytes, then silence).
//
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/status.h"
#include "catalog_server/catalog_server.h"

namespace plek::catalog {

struct ServerFlags {
  CatalogServerOptions options;
  std::vector<std::pair<std::string, Rule>> rules;  // In order of first mention.
  std::string port_file;  // When set, the bound port is written there, as decimal text.
  bool help = false;
};

// The usage text above, for --help and errors.
extern const char kServerUsage[];

// Parses `args` (without the program name).
Status ParseServerFlags(const std::vector<std::string>& args, ServerFlags* flags);

}  // namespace plek::catalog
