// A graph case against the project's catalog server: a working directory of its own (the diagram
// file lands there), a server with no catalog that each case gives its rules, and the graph under
// test, with what connecting it and reading its requests back takes.
//
// The working directory is the process's: one case at a time.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog_server/catalog_server.h"
#include "graph/graph.h"
#include "graph_scoped.h"
#include "status_matchers.h"
#include "temp_dir.h"

namespace plek::testing {

class GraphCatalogCase : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start().ok()); }

  // Asks the server's workspace list through `graph_`, which keeps the cookies of its answer, and
  // forgets that request.
  void ConnectToList() {
    graph::WorkspaceList list;
    const Status s = graph_.GetGraphList(server_.BaseUrl(), &list);
    ASSERT_THAT(s, IsOk());
    server_.ClearRequests();
  }

  // The targets the server received, in order.
  std::vector<std::string> RequestedPaths() const {
    std::vector<std::string> paths;
    for (const auto& r : server_.Requests()) paths.push_back(r.target);
    return paths;
  }

  TempDir dir_;
  graph::testing::ScopedChdir cwd_{dir_.path()};
  catalog_server::CatalogServer server_;
  graph::Graph graph_;
};

}  // namespace plek::testing
