// Which tasks of a workflow wait for which: a link from task A to task B, or from A through data
// or storage components to B, makes B wait for A. Also finds the cycles that would make tasks
// wait for each other for ever.
//
// The derivation is linear: with K the keys and L the links, DeriveTaskFlow takes O(K + L) time
// and memory (strongly connected components, found iteratively, so no chain is too long). What a
// task waits for is not stored for every task, since a store that n tasks write and n tasks read
// alone makes n * n waits; WaitsReader reads it one task at a time.
//
// DeriveTaskFlow is a pure function; a TaskFlow is a plain value. A WaitsReader belongs to one
// thread; several may read one TaskFlow at once.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace plek::handoff {

// A cycle's chain longer than this many keys is shown cut (see argo_workflow.cpp).
inline constexpr size_t kMaxShownCycleKeys = 32;

struct FlowLink {
  std::string source;
  std::string destination;
};

struct TaskFlow {
  // For each task, the tasks linked straight into it, ascending, without repeats.
  std::vector<std::vector<size_t>> direct;
  // For each task, the passive groups it reads (indices into `groups`), without repeats.
  std::vector<std::vector<size_t>> reads;
  // The passive components gathered into groups: those that reach each other in a circle form
  // one, and one fed by nothing but one other group is that group. Each group holds the tasks
  // linked straight into its components (ascending, without repeats) and the groups linked into
  // it; the groups form no circle.
  struct PassiveGroup {
    std::vector<size_t> tasks;
    std::vector<size_t> from;
  };
  std::vector<PassiveGroup> groups;
  // Each cycle as its chain of keys, first key repeated at the end: {"a", "store", "b", "a"}. One
  // for each set of keys that reach each other in a circle through a task (a shortest circle
  // from its first task in document order), in the order of those tasks.
  std::vector<std::vector<std::string>> cycles;
};

// The flow among `tasks` (keys, in document order; the first of equal keys counts) along
// `links`, passing through the keys of `passive` (data and storage components). A link end that
// is neither a task nor passive ends the path there; a key that is both counts as a task.
TaskFlow DeriveTaskFlow(const std::vector<std::string>& tasks, const std::set<std::string>& passive,
                        const std::vector<FlowLink>& links);

// Reads what each task of a TaskFlow waits for. One call costs the task's direct links, the part
// of the passive groups behind it and its answer; reading every task of a flow costs at most
// O(tasks * (K + L)) time, usually the total size of the answers, and O(K + L) memory.
class WaitsReader {
 public:
  // `flow` must outlive the reader.
  explicit WaitsReader(const TaskFlow& flow);

  // The tasks that `task` waits for, ascending, without repeats; valid until the next call.
  const std::vector<size_t>& WaitsFor(size_t task);

 private:
  const TaskFlow& flow_;
  size_t round_ = 0;
  std::vector<size_t> task_seen_;   // The round in which each task was last taken.
  std::vector<size_t> group_seen_;  // The same for each group.
  std::vector<size_t> stack_;
  std::vector<size_t> answer_;
};

}  // namespace plek::handoff
