// ComponentKey: where a loaded component's record sits in a graph, by its kind and its place in
// that kind's list.
//
// A plain value; no thread rules of its own.
#pragma once

#include <cstddef>
#include <limits>

#include "catalog/resource_path.h"

namespace plek::graph {

// The index of a component that has no record in the graph.
inline constexpr size_t kNoIndex = std::numeric_limits<size_t>::max();

struct ComponentKey {
  catalog::ResourceKind kind = catalog::ResourceKind::kComputing;
  size_t index = kNoIndex;  // In the list of `kind`.

  friend bool operator==(const ComponentKey&, const ComponentKey&) = default;
};

}  // namespace plek::graph
