/*
 * Moves the options into a heap-held server and starts it; a failed start is recorded as a
 * non-fatal test failure, so the caller must still check for nullptr.
 */
#include "catalog_test_server.h"

#include <gtest/gtest.h>

#include <utility>

namespace plek::testing {

std::unique_ptr<catalog_server::CatalogServer> StartCatalogServer(
    catalog_server::CatalogServerOptions options) {
  auto server = std::make_unique<catalog_server::CatalogServer>(std::move(options));
  if (Status s = server->Start(); !s.ok()) {
    ADD_FAILURE() << "catalog server did not start: " << s.message();
    return nullptr;
  }
  return server;
}

}  // namespace plek::testing
