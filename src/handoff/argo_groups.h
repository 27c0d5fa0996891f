// The engine's size limits on one Workflow, and the shapes a workflow takes to stay within them:
// container templates that several tasks share, and groups of tasks, each a DAG template of its
// own run as one task of the entrypoint's DAG.
//
// Plain values; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace plek::handoff {

// The engine's schema takes at most this many items in spec.templates.
inline constexpr size_t kMaxTemplates = 200;
// ... and at most this many tasks in one DAG template.
inline constexpr size_t kMaxDagTasks = 200;
// The API server refuses objects past about 1 MiB; the manifest as printed is held to it.
inline constexpr size_t kMaxObjectBytes = size_t{1} << 20;

// The limits a manifest is laid out and checked by; tests hand in smaller ones.
struct ArgoLimits {
  size_t max_templates = kMaxTemplates;
  size_t max_dag_tasks = kMaxDagTasks;  // At least 1.
  size_t max_object_bytes = kMaxObjectBytes;
};

// A container template, with the container and placement of the tasks that run it.
struct ArgoTemplate {
  std::string name;  // The name of the first task that runs it.
  size_t task = 0;   // That task's index; its container fields are the template's.
  size_t users = 1;  // The tasks that run it. Shared by more than one, it names no component.
};

// Tasks run as one DAG template, which waits for every group that one of its tasks waits for.
struct ArgoGroup {
  std::string name;                       // Its template's and its task's name.
  std::vector<size_t> tasks;              // Indices of its tasks, in an order the waits allow.
  std::vector<std::string> dependencies;  // Names of the groups it waits for, in group order.
};

}  // namespace plek::handoff
