#include "handoff/argo_flow.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>

namespace plek::handoff {
namespace {

using Successors = std::map<std::string, std::vector<std::string>>;

// The tasks that `from` reaches through passive components alone, each with the keys of one
// shortest path from `from` to it, both ends included.
std::map<size_t, std::vector<std::string>> ReachedTasks(const std::string& from,
                                                        const std::map<std::string, size_t>& index,
                                                        const std::set<std::string>& passive,
                                                        const Successors& next) {
  std::map<size_t, std::vector<std::string>> reached;
  std::map<std::string, std::string> parent;  // Of each passive key seen.
  std::deque<std::string> queue = {from};
  std::set<std::string> seen;
  while (!queue.empty()) {
    const std::string at = std::move(queue.front());
    queue.pop_front();
    const auto out = next.find(at);
    if (out == next.end()) continue;
    for (const std::string& to : out->second) {
      if (const auto task = index.find(to); task != index.end()) {
        if (reached.contains(task->second)) continue;
        std::vector<std::string> path = {to};
        for (std::string k = at; k != from; k = parent.at(k)) path.push_back(k);
        path.push_back(from);
        std::reverse(path.begin(), path.end());
        reached.emplace(task->second, std::move(path));
      } else if (passive.contains(to) && seen.insert(to).second) {
        parent.emplace(to, at);
        queue.push_back(to);
      }
    }
  }
  return reached;
}

}  // namespace

TaskFlow DeriveTaskFlow(const std::vector<std::string>& tasks, const std::set<std::string>& passive,
                        const std::vector<FlowLink>& links) {
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < tasks.size(); ++i) index.emplace(tasks[i], i);
  Successors next;
  for (const auto& link : links) next[link.source].push_back(link.destination);

  // paths[a][b]: how task a reaches task b.
  std::vector<std::map<size_t, std::vector<std::string>>> paths(tasks.size());
  TaskFlow flow;
  flow.waits_for.resize(tasks.size());
  for (size_t i = 0; i < tasks.size(); ++i) {
    if (index.at(tasks[i]) != i) continue;
    paths[i] = ReachedTasks(tasks[i], index, passive, next);
    for (const auto& [b, path] : paths[i]) flow.waits_for[b].push_back(i);
  }
  for (auto& w : flow.waits_for) std::sort(w.begin(), w.end());

  // Depth-first over the tasks in document order; each edge back into the current chain closes
  // a cycle.
  enum class Mark { kNew, kOnChain, kDone };
  std::vector<Mark> marks(tasks.size(), Mark::kNew);
  std::vector<size_t> chain;
  struct Frame {
    size_t task;
    std::map<size_t, std::vector<std::string>>::const_iterator next;
  };
  for (size_t root = 0; root < tasks.size(); ++root) {
    if (marks[root] != Mark::kNew) continue;
    std::vector<Frame> stack = {{root, paths[root].begin()}};
    marks[root] = Mark::kOnChain;
    chain = {root};
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next == paths[f.task].end()) {
        marks[f.task] = Mark::kDone;
        chain.pop_back();
        stack.pop_back();
        continue;
      }
      const size_t to = f.next->first;
      ++f.next;
      if (marks[to] == Mark::kOnChain) {
        std::vector<std::string> cycle;
        const auto start = std::find(chain.begin(), chain.end(), to);
        for (auto it = start; it != chain.end(); ++it) {
          const size_t a = *it;
          const size_t b = it + 1 != chain.end() ? *(it + 1) : to;
          const auto& path = paths[a].at(b);
          cycle.insert(cycle.end(), path.begin(), path.end() - 1);
        }
        cycle.push_back(tasks[to]);
        flow.cycles.push_back(std::move(cycle));
      } else if (marks[to] == Mark::kNew) {
        marks[to] = Mark::kOnChain;
        chain.push_back(to);
        stack.push_back({to, paths[to].begin()});
      }
    }
  }
  return flow;
}

}  // namespace plek::handoff
