// How an ArgoWorkflow's tasks are laid out within the engine's limits (argo_groups.h).
//
// Tasks whose containers and placement are the same share one container template. Up to
// max_dag_tasks tasks run straight in the entrypoint's DAG, each waiting for exactly the tasks
// it waits for. Past that, the tasks are put in an order the waits allow (document order where
// they leave a choice) and cut into groups of max_dag_tasks, each a DAG template: a task keeps
// its waits within its group, and a group waits for every group that one of its tasks waits
// for, so no task starts before what it waits for has ended; it may wait longer, for the rest of
// those groups too.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "handoff/argo_flow.h"
#include "handoff/argo_groups.h"
#include "handoff/argo_workflow.h"

namespace plek::handoff {

// Lays out `workflow`'s tasks (names and container fields set) along `flow` (derived from
// them, one entry per task): sets each task's template_name and dependencies, and the
// workflow's templates and groups. Adds a line to `*problems` for each limit the result still
// exceeds: more templates than max_templates, or more groups than max_dag_tasks. Time is linear
// in the tasks and templates plus the cost of reading every task's waits from `flow`; memory
// linear in the tasks plus the waits kept (at most max_dag_tasks per task once grouped).
void LayOutArgoWorkflow(const TaskFlow& flow, const ArgoLimits& limits, ArgoWorkflow* workflow,
                        std::vector<ArgoProblem>* problems);

// The line refusing a manifest of `bytes` bytes, or empty when it is within max_object_bytes.
std::string ArgoSizeProblem(size_t bytes, const ArgoLimits& limits);

}  // namespace plek::handoff
