// The graph's names for a header that only passes a Graph on: the type declared, the workspace
// list named. A change to graph.h then recompiles only the code that reads a graph.
//
// Declarations only; no thread rules of their own.
#pragma once

#include "catalog/catalog_fetch.h"

namespace plek::graph {

struct Graph;

// Workflow name to workflow document text.
using WorkspaceList = catalog::WorkspaceList;

}  // namespace plek::graph
