// Starting the project's catalog server inside a test (tools/catalog_server/catalog_server.h has
// the server's own interface: rules, faults, the request log).
//
//   auto server = plek::testing::StartCatalogServer({.data_dir = PLEK_SOURCE_DIR
//                                                    "/examples/catalog"});
//   ASSERT_NE(server, nullptr);
//   query.Init(server->BaseUrl());
//
// Thread rules of CatalogServer.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "catalog_server/catalog_server.h"

namespace plek::testing {

// A started server on a free loopback port, or nullptr after failing the current test.
std::unique_ptr<catalog_server::CatalogServer> StartCatalogServer(
    catalog_server::CatalogServerOptions options = {});

// A rule that answers with `status`, `body` and `headers` as they stand.
inline catalog_server::Rule Answer(int status, std::string body,
                                   catalog_server::HeaderList headers = {}) {
  catalog_server::Rule rule;
  rule.status = status;
  rule.body = std::move(body);
  rule.headers = std::move(headers);
  return rule;
}

// The same for a JSON answer, 200 unless `status` says otherwise.
inline catalog_server::Rule Json(std::string body, int status = 200) {
  return Answer(status, std::move(body));
}

}  // namespace plek::testing
