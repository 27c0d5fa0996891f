// Which tasks of a workflow wait for which: a link from task A to task B, or from A through data
// or storage components to B, makes B wait for A. Also finds the cycles that would make tasks
// wait for each other for ever.
//
// Pure functions; safe from any thread.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace plek::handoff {

struct FlowLink {
  std::string source;
  std::string destination;
};

struct TaskFlow {
  // For each task, the indices of the tasks it waits for, ascending, without repeats.
  std::vector<std::vector<size_t>> waits_for;
  // Each cycle as its chain of keys, first key repeated at the end: {"a", "store", "b", "a"}.
  std::vector<std::vector<std::string>> cycles;
};

// The flow among `tasks` (keys, in document order; the first of equal keys counts) along
// `links`, passing through the keys of `passive` (data and storage components). A link end that
// is neither a task nor passive ends the path there. Finds at least one cycle whenever the tasks
// wait for each other in a circle (a task waiting for itself included), and reports each closing
// link of the search once.
TaskFlow DeriveTaskFlow(const std::vector<std::string>& tasks, const std::set<std::string>& passive,
                        const std::vector<FlowLink>& links);

}  // namespace plek::handoff
