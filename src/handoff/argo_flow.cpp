#include "handoff/argo_flow.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace plek::handoff {
namespace {

constexpr size_t kNone = std::numeric_limits<size_t>::max();

// The links as successor lists, each in link order: the successors of node v are
// targets[offsets[v]] .. targets[offsets[v + 1] - 1].
struct Successors {
  std::vector<size_t> offsets;
  std::vector<size_t> targets;

  size_t begin(size_t v) const { return offsets[v]; }
  size_t end(size_t v) const { return offsets[v + 1]; }
};

Successors MakeSuccessors(size_t nodes, const std::vector<std::pair<size_t, size_t>>& edges) {
  Successors s;
  s.offsets.assign(nodes + 1, 0);
  for (const auto& [from, to] : edges) ++s.offsets[from + 1];
  for (size_t v = 0; v < nodes; ++v) s.offsets[v + 1] += s.offsets[v];
  s.targets.resize(edges.size());
  std::vector<size_t> at(s.offsets.begin(), s.offsets.end() - 1);
  for (const auto& [from, to] : edges) s.targets[at[from]++] = to;
  return s;
}

// The strongly connected components of the nodes from `first` on, along the edges among them
// (Tarjan's, with an explicit stack). Each node's component number, kNone below `first`; a
// component is numbered after every component it reaches, so numbers fall along the edges.
std::vector<size_t> Components(const Successors& next, size_t first, size_t* count) {
  const size_t n = next.offsets.size() - 1;
  std::vector<size_t> component(n, kNone), order(n, kNone), low(n, 0);
  std::vector<char> on_stack(n, 0);
  std::vector<size_t> stack;
  struct Frame {
    size_t node;
    size_t edge;
  };
  std::vector<Frame> frames;
  size_t visited = 0;
  *count = 0;
  const auto enter = [&](size_t v) {
    order[v] = low[v] = visited++;
    stack.push_back(v);
    on_stack[v] = 1;
    frames.push_back({v, next.begin(v)});
  };
  for (size_t root = first; root < n; ++root) {
    if (order[root] != kNone) continue;
    enter(root);
    while (!frames.empty()) {
      const size_t v = frames.back().node;
      if (frames.back().edge < next.end(v)) {
        const size_t w = next.targets[frames.back().edge++];
        if (w < first) continue;
        if (order[w] == kNone) {
          enter(w);
        } else if (on_stack[w]) {
          low[v] = std::min(low[v], order[w]);
        }
        continue;
      }
      if (low[v] == order[v]) {
        size_t w = kNone;
        do {
          w = stack.back();
          stack.pop_back();
          on_stack[w] = 0;
          component[w] = *count;
        } while (w != v);
        ++*count;
      }
      frames.pop_back();
      if (!frames.empty()) {
        const size_t u = frames.back().node;
        low[u] = std::min(low[u], low[v]);
      }
    }
  }
  return component;
}

void SortUnique(std::vector<size_t>* list) {
  std::sort(list->begin(), list->end());
  list->erase(std::unique(list->begin(), list->end()), list->end());
}

}  // namespace

TaskFlow DeriveTaskFlow(const std::vector<std::string>& tasks, const std::set<std::string>& passive,
                        const std::vector<FlowLink>& links) {
  // Nodes: the tasks by their index, then the passive keys that are no task.
  const size_t task_count = tasks.size();
  std::unordered_map<std::string_view, size_t> node_of;
  node_of.reserve(task_count + passive.size());
  for (size_t i = 0; i < task_count; ++i) node_of.emplace(tasks[i], i);
  std::vector<const std::string*> key_of;  // Of the passive nodes, from task_count on.
  for (const std::string& key : passive) {
    if (node_of.emplace(key, task_count + key_of.size()).second) key_of.push_back(&key);
  }
  const size_t nodes = task_count + key_of.size();
  std::vector<std::pair<size_t, size_t>> edges;
  edges.reserve(links.size());
  for (const FlowLink& link : links) {
    const auto from = node_of.find(link.source);
    const auto to = node_of.find(link.destination);
    if (from != node_of.end() && to != node_of.end()) edges.emplace_back(from->second, to->second);
  }
  const Successors next = MakeSuccessors(nodes, edges);
  const auto is_task = [&](size_t v) { return v < task_count; };

  TaskFlow flow;
  flow.direct.resize(task_count);
  flow.reads.resize(task_count);

  // The passive components alone: their circles, and the tasks feeding each.
  size_t circles = 0;
  const std::vector<size_t> circle = Components(next, task_count, &circles);
  std::vector<TaskFlow::PassiveGroup> raw(circles);
  for (const auto& [from, to] : edges) {
    if (is_task(to)) {
      if (is_task(from)) flow.direct[to].push_back(from);
    } else if (is_task(from)) {
      raw[circle[to]].tasks.push_back(from);
    } else if (circle[from] != circle[to]) {
      raw[circle[to]].from.push_back(circle[from]);
    }
  }
  // Highest number first is the order of the links; a circle fed by one group alone is that
  // group, one fed by nothing is none.
  std::vector<size_t> group_of(circles, kNone);
  for (size_t c = circles; c-- > 0;) {
    TaskFlow::PassiveGroup& r = raw[c];
    for (size_t& f : r.from) f = group_of[f];
    r.from.erase(std::remove(r.from.begin(), r.from.end(), kNone), r.from.end());
    SortUnique(&r.from);
    SortUnique(&r.tasks);
    if (r.tasks.empty() && r.from.size() <= 1) {
      group_of[c] = r.from.empty() ? kNone : r.from.front();
      continue;
    }
    group_of[c] = flow.groups.size();
    flow.groups.push_back(std::move(r));
  }
  raw.clear();
  for (const auto& [from, to] : edges) {
    if (is_task(to) && !is_task(from) && group_of[circle[from]] != kNone) {
      flow.reads[to].push_back(group_of[circle[from]]);
    }
  }
  for (auto& d : flow.direct) SortUnique(&d);
  for (auto& r : flow.reads) SortUnique(&r);

  // Every node: a component holding a task closes a circle through it when it holds another
  // node too or the task links to itself; the search from its first task finds which.
  size_t count = 0;
  const std::vector<size_t> component = Components(next, 0, &count);
  std::vector<char> reported(count, 0);
  std::vector<size_t> parent(nodes, kNone);
  std::vector<size_t> queue;
  const auto key = [&](size_t v) -> const std::string& {
    return is_task(v) ? tasks[v] : *key_of[v - task_count];
  };
  for (size_t start = 0; start < task_count; ++start) {
    const size_t c = component[start];
    if (reported[c]) continue;
    reported[c] = 1;
    // A shortest circle from `start`, breadth first within its component.
    size_t last = kNone;
    queue.assign(1, start);
    parent[start] = start;
    for (size_t q = 0; q < queue.size() && last == kNone; ++q) {
      const size_t u = queue[q];
      for (size_t e = next.begin(u); e < next.end(u); ++e) {
        const size_t w = next.targets[e];
        if (w == start) {
          last = u;
          break;
        }
        if (component[w] == c && parent[w] == kNone) {
          parent[w] = u;
          queue.push_back(w);
        }
      }
    }
    if (last == kNone) continue;
    std::vector<std::string> chain = {key(start)};
    for (size_t v = last; v != start; v = parent[v]) chain.push_back(key(v));
    std::reverse(chain.begin() + 1, chain.end());
    chain.push_back(key(start));
    flow.cycles.push_back(std::move(chain));
  }
  return flow;
}

WaitsReader::WaitsReader(const TaskFlow& flow)
    : flow_(flow), task_seen_(flow.direct.size(), 0), group_seen_(flow.groups.size(), 0) {}

const std::vector<size_t>& WaitsReader::WaitsFor(size_t task) {
  ++round_;
  answer_.clear();
  size_t lists = 0;  // Lists taken from; one alone is already in order.
  const auto take = [&](const std::vector<size_t>& list) {
    if (list.empty()) return;
    ++lists;
    for (const size_t a : list) {
      if (task_seen_[a] == round_) continue;
      task_seen_[a] = round_;
      answer_.push_back(a);
    }
  };
  take(flow_.direct[task]);
  stack_.clear();
  for (const size_t g : flow_.reads[task]) {
    group_seen_[g] = round_;
    stack_.push_back(g);
  }
  while (!stack_.empty()) {
    const TaskFlow::PassiveGroup& group = flow_.groups[stack_.back()];
    stack_.pop_back();
    take(group.tasks);
    for (const size_t f : group.from) {
      if (group_seen_[f] == round_) continue;
      group_seen_[f] = round_;
      stack_.push_back(f);
    }
  }
  if (lists > 1) std::sort(answer_.begin(), answer_.end());
  return answer_;
}

}  // namespace plek::handoff
