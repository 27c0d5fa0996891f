/*
 * Lays out a workflow in place, in two passes over its tasks. The first gives equal containers one
 * shared template; the second turns the flow into dependencies by name, straight between tasks
 * when they fit in one DAG, otherwise through groups cut from a topological order. Both passes
 * copy task names into other fields, so the names must be final before the layout starts. The size
 * limits are checked last, and exceeding one adds a problem line but leaves the finished layout as
 * it is.
 */
#include "handoff/argo_layout.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <queue>
#include <unordered_map>
#include <unordered_set>

namespace plek::handoff {
namespace {

// Stands for "no index": no template found yet in ShareTemplates, and no round yet in Group, where
// 0 would not do because it is the first group's own round.
constexpr size_t kNone = std::numeric_limits<size_t>::max();

// Everything a task's container template holds but its name and its component's key.
bool SameContainer(const ArgoTask& a, const ArgoTask& b) {
  const auto env_equal = [](const ArgoEnv& x, const ArgoEnv& y) {
    return x.name == y.name && x.value == y.value;
  };
  const auto port_equal = [](const ArgoPort& x, const ArgoPort& y) {
    return x.number == y.number && x.protocol == y.protocol;
  };
  // Lists compare in order, so the same variables in another order make a different container. The
  // four-iterator std::equal also refuses lists of different length.
  return a.image == b.image && a.command == b.command && a.args == b.args &&
         std::equal(a.env.begin(), a.env.end(), b.env.begin(), b.env.end(), env_equal) &&
         std::equal(a.ports.begin(), a.ports.end(), b.ports.begin(), b.ports.end(), port_equal) &&
         a.cpus == b.cpus && a.ram_mb == b.ram_mb && a.gpus == b.gpus &&
         a.datacenter == b.datacenter;
}

// Containers that SameContainer calls equal must hash equal, so only fields compared there may be
// mixed in. The reverse need not hold: ports that differ only in protocol share a hash, and
// SameContainer then tells them apart.
size_t ContainerHash(const ArgoTask& t) {
  const std::hash<std::string> text;
  size_t h = text(t.image);
  const auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(text(t.command));
  for (const auto& a : t.args) mix(text(a));
  for (const auto& e : t.env) {
    mix(text(e.name));
    mix(text(e.value));
  }
  for (const auto& p : t.ports) mix(p.number);
  mix(t.cpus);
  mix(t.ram_mb);
  mix(t.gpus);
  mix(text(t.datacenter));
  return h;
}

void ShareTemplates(ArgoWorkflow* w) {
  std::unordered_map<size_t, std::vector<size_t>> by_hash;  // To template indices.
  w->templates.clear();
  for (size_t i = 0; i < w->tasks.size(); ++i) {
    ArgoTask& t = w->tasks[i];
    std::vector<size_t>& same_hash = by_hash[ContainerHash(t)];
    size_t found = kNone;
    for (const size_t k : same_hash) {
      if (SameContainer(w->tasks[w->templates[k].task], t)) {
        found = k;
        break;
      }
    }
    if (found == kNone) {
      found = w->templates.size();
      same_hash.push_back(found);
      // The count starts at 0 because the increment below covers the first task too. Containers X,
      // Y, X give template 0 (task 0, 2 users) and template 1 (task 1, 1 user).
      w->templates.push_back({.name = t.name, .task = i, .users = 0});
    }
    ++w->templates[found].users;
    t.template_name = w->templates[found].name;
  }
}

// The tasks in an order that lets each follow what it waits for: Kahn's over the tasks and the
// passive groups, the earliest ready task in document order first. Tasks left in a circle come
// last, in document order.
std::vector<size_t> TaskOrder(const TaskFlow& flow) {
  const size_t tasks = flow.direct.size();
  // Tasks and groups share one numbering, groups after the tasks: with 3 tasks, group 1 is node 4.
  const size_t nodes = tasks + flow.groups.size();
  std::vector<size_t> waiting(nodes, 0);
  std::vector<std::vector<size_t>> next(nodes);
  const auto edge = [&](size_t from, size_t to) {
    next[from].push_back(to);
    ++waiting[to];
  };
  for (size_t t = 0; t < tasks; ++t) {
    for (const size_t a : flow.direct[t]) edge(a, t);
    for (const size_t g : flow.reads[t]) edge(tasks + g, t);
  }
  for (size_t g = 0; g < flow.groups.size(); ++g) {
    for (const size_t a : flow.groups[g].tasks) edge(a, tasks + g);
    for (const size_t f : flow.groups[g].from) edge(tasks + f, tasks + g);
  }
  std::priority_queue<size_t, std::vector<size_t>, std::greater<>> ready_tasks;
  std::vector<size_t> ready_groups;
  const auto ready = [&](size_t v) {
    if (v < tasks) {
      ready_tasks.push(v);
    } else {
      ready_groups.push_back(v);
    }
  };
  for (size_t v = 0; v < nodes; ++v) {
    if (waiting[v] == 0) ready(v);
  }
  std::vector<size_t> order;
  order.reserve(tasks);
  std::vector<char> placed(tasks, 0);
  while (!ready_groups.empty() || !ready_tasks.empty()) {
    size_t v = 0;
    // Ready groups are emptied before a task is taken, since they may release an earlier one. If
    // task 1 reads a group fed by task 0, then after task 0 the group puts 1 in the heap ahead of
    // 2; taking a task first would place 2 before 1.
    if (!ready_groups.empty()) {
      v = ready_groups.back();
      ready_groups.pop_back();
    } else {
      v = ready_tasks.top();
      ready_tasks.pop();
      order.push_back(v);
      placed[v] = 1;
    }
    for (const size_t w : next[v]) {
      if (--waiting[w] == 0) ready(w);
    }
  }
  // Tasks that wait behind a circle are left over too, not just those in it. Adding them makes the
  // order hold every task once, so that Group gives each one a group.
  for (size_t t = 0; t < tasks; ++t) {
    if (!placed[t]) order.push_back(t);
  }
  return order;
}

// "group-<n>", or with a "-2", "-3" ... suffix where a task already has that name.
std::string GroupName(size_t n, const std::unordered_set<std::string_view>& taken) {
  const std::string base = "group-" + std::to_string(n);
  std::string name = base;
  for (size_t k = 2; taken.contains(name); ++k) name = base + "-" + std::to_string(k);
  return name;
}

void Group(const TaskFlow& flow, const ArgoLimits& limits, ArgoWorkflow* w) {
  std::vector<ArgoTask>& tasks = w->tasks;
  WaitsReader reader(flow);
  w->groups.clear();
  // Everything fits in one DAG, so the groups stay empty and each task names all its waits itself.
  if (tasks.size() <= limits.max_dag_tasks) {
    for (size_t t = 0; t < tasks.size(); ++t) {
      tasks[t].dependencies.clear();
      for (const size_t a : reader.WaitsFor(t)) tasks[t].dependencies.push_back(tasks[a].name);
    }
    return;
  }
  // A step of 0 would keep the cutting loop below from ever ending.
  const size_t per_group = std::max<size_t>(limits.max_dag_tasks, 1);
  const std::vector<size_t> order = TaskOrder(flow);
  std::vector<size_t> group_of(tasks.size(), 0);
  // These are views into the task names, which must stay unchanged while the group names are
  // chosen.
  std::unordered_set<std::string_view> taken = {kEntrypoint};
  for (const ArgoTask& t : tasks) taken.insert(t.name);
  for (size_t i = 0; i < order.size(); i += per_group) {
    ArgoGroup& g = w->groups.emplace_back();
    // Counted after the new group is added, so names start at 1: 7 tasks by 3 give group-1 and
    // group-2 with 3 tasks and group-3 with 1. Different numbers can't yield equal names, even
    // with suffixes.
    g.name = GroupName(w->groups.size(), taken);
    const size_t end = std::min(order.size(), i + per_group);
    g.tasks.assign(order.begin() + static_cast<std::ptrdiff_t>(i),
                   order.begin() + static_cast<std::ptrdiff_t>(end));
    for (const size_t t : g.tasks) group_of[t] = w->groups.size() - 1;
  }
  for (const ArgoGroup& g : w->groups) taken.insert(g.name);
  // The round in which each group was last seen waited for, so each counts once per group.
  std::vector<size_t> seen(w->groups.size(), kNone);
  std::vector<size_t> waits_on;
  for (size_t k = 0; k < w->groups.size(); ++k) {
    ArgoGroup& g = w->groups[k];
    waits_on.clear();
    for (const size_t t : g.tasks) {
      tasks[t].dependencies.clear();
      for (const size_t a : reader.WaitsFor(t)) {
        // A DAG task can only depend on tasks of its own template, so a wait that crosses groups
        // is lifted to the group. Without circles `other` is never above k, because the order puts
        // what is waited for first.
        const size_t other = group_of[a];
        if (other == k) {
          tasks[t].dependencies.push_back(tasks[a].name);
        } else if (seen[other] != k) {
          seen[other] = k;
          waits_on.push_back(other);
        }
      }
    }
    std::sort(waits_on.begin(), waits_on.end());
    for (const size_t other : waits_on) g.dependencies.push_back(w->groups[other].name);
  }
}

}  // namespace

void LayOutArgoWorkflow(const TaskFlow& flow, const ArgoLimits& limits, ArgoWorkflow* workflow,
                        std::vector<ArgoProblem>* problems) {
  ShareTemplates(workflow);
  Group(flow, limits, workflow);
  // The 1 is the entrypoint. With the default limits, 450 tasks over 3 distinct containers need 1
  // + 3 groups + 3 containers = 7 templates.
  const size_t templates = 1 + workflow->groups.size() + workflow->templates.size();
  if (templates > limits.max_templates) {
    problems->push_back({"the engine takes at most " + std::to_string(limits.max_templates) +
                         " templates in one Workflow; this one needs " + std::to_string(templates) +
                         " (" + std::to_string(workflow->templates.size()) +
                         " distinct containers, " + std::to_string(workflow->groups.size()) +
                         " groups and the entrypoint)"});
  }
  // Each group is one task of the entrypoint's DAG, so the limit holds there as well: at 200, this
  // is reached past 200 * 200 = 40000 tasks. An ungrouped workflow has 0 groups and passes.
  if (workflow->groups.size() > limits.max_dag_tasks) {
    problems->push_back({"the engine takes at most " + std::to_string(limits.max_dag_tasks) +
                         " tasks in one DAG; grouped by " + std::to_string(limits.max_dag_tasks) +
                         ", this one still needs " + std::to_string(workflow->groups.size()) +
                         " in its entrypoint"});
  }
}

std::string ArgoSizeProblem(size_t bytes, const ArgoLimits& limits) {
  if (bytes <= limits.max_object_bytes) return "";
  return "the engine takes objects of at most " + std::to_string(limits.max_object_bytes) +
         " bytes; this manifest has " + std::to_string(bytes);
}

}  // namespace plek::handoff
