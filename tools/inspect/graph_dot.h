// The loaded workflow as a Graphviz graph, for `dot -Tsvg`.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>

#include "graph/graph.h"
#include "graph/load_report.h"

namespace plek::inspect {

// A digraph named `workflow`: one node per component of `report` (label: workflow id, kind and,
// when loaded, its record's name; a shape and colour per kind; dashed when left out or skipped,
// or when loaded from an answer whose status was not 2xx, which the label then gives),
// one edge per link of `g` (a datacenter link bold and dotted), and a dashed node for each name a
// link gives that no component has.
std::string GraphDot(const graph::Graph& g, const graph::LoadReport& report,
                     const std::string& workflow);

}  // namespace plek::inspect
