// The loaded workflow as a Graphviz graph, for `dot -Tsvg`.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>

#include "graph/graph_fwd.h"
#include "graph/load_report.h"

namespace plek::inspect {

// Past this many nodes Graphviz's dot may not cope (a graph of 20,000 ran it out of memory), and
// the inspector says so.
inline constexpr std::size_t kGraphvizNodeWarning = 5000;

// A digraph named `workflow`: one node per component of `report` (label: workflow id, kind and,
// when loaded, its record's name; a shape and colour per kind; dashed when left out or skipped,
// or when loaded from an answer whose status was not 2xx, which the label then gives),
// one edge per link of `g` (a datacenter link bold and dotted), and a dashed node for each name a
// link gives that no component has. When `nodes` is not null, it is set to how many nodes the
// graph has. `report` is that of a load into `g`: a loaded component's key names its record there.
std::string GraphDot(const graph::Graph& g, const graph::LoadReport& report,
                     const std::string& workflow, std::size_t* nodes = nullptr);

}  // namespace plek::inspect
