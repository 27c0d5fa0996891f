// Whether the DAG templates of a manifest order two tasks: read back as DAGs of named tasks, each
// running a template (another DAG or a container) and depending on tasks of its own DAG, a task
// `b` surely starts after task `a` has ended when, in the first DAG where their ancestors part,
// b's ancestor depends on a's, directly or through other tasks.
//
// Plain values; one test thread each.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace plek::handoff::testing {

struct DagTaskView {
  std::string name;
  std::string template_name;
  std::vector<std::string> dependencies;
};

// Each task that runs no DAG (a container), by name, with the chain of (DAG, task) from the
// entrypoint down to it.
using LeafChains = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;

struct DagView {
  std::string entrypoint;
  std::map<std::string, std::vector<DagTaskView>> dags;  // By template name.

  // The leaves; empty when some task is found twice or a DAG's nesting loops.
  LeafChains Leaves() const {
    LeafChains leaves;
    std::vector<std::pair<std::string, std::string>> chain;
    bool ok = true;
    Walk(entrypoint, &chain, &leaves, &ok, 0);
    if (!ok) leaves.clear();
    return leaves;
  }

  // An empty text when `b` surely starts after `a` ends; otherwise why not. `leaves` are Leaves().
  std::string WhyUnordered(const LeafChains& leaves, const std::string& a,
                           const std::string& b) const {
    const auto la = leaves.find(a);
    const auto lb = leaves.find(b);
    if (la == leaves.end() || lb == leaves.end()) return "no single task named " + a + " or " + b;
    const auto& ca = la->second;
    const auto& cb = lb->second;
    size_t i = 0;
    while (i < ca.size() && i < cb.size() && ca[i] == cb[i]) ++i;
    if (i == ca.size() || i == cb.size()) return a + " and " + b + " nest in each other";
    // Both ancestors are tasks of the same DAG ca[i].first.
    if (ca[i].first != cb[i].first) return "no common DAG";
    if (!Reaches(ca[i].first, cb[i].second, ca[i].second)) {
      return b + " (as " + cb[i].second + " in " + cb[i].first + ") does not wait for " + a +
             " (as " + ca[i].second + ")";
    }
    return "";
  }

 private:
  void Walk(const std::string& dag, std::vector<std::pair<std::string, std::string>>* chain,
            LeafChains* leaves, bool* ok, size_t depth) const {
    const auto it = dags.find(dag);
    if (it == dags.end() || depth > 16) {
      *ok = false;
      return;
    }
    for (const DagTaskView& t : it->second) {
      chain->emplace_back(dag, t.name);
      if (dags.contains(t.template_name)) {
        Walk(t.template_name, chain, leaves, ok, depth + 1);
      } else if (!leaves->emplace(t.name, *chain).second) {
        *ok = false;
      }
      chain->pop_back();
    }
  }

  // Whether task `from` of `dag` depends on task `to`, directly or through others.
  bool Reaches(const std::string& dag, const std::string& from, const std::string& to) const {
    std::map<std::string, const DagTaskView*> by_name;
    for (const DagTaskView& t : dags.at(dag)) by_name[t.name] = &t;
    std::set<std::string> seen = {from};
    std::vector<std::string> todo = {from};
    while (!todo.empty()) {
      const std::string at = todo.back();
      todo.pop_back();
      const auto t = by_name.find(at);
      if (t == by_name.end()) continue;
      for (const std::string& d : t->second->dependencies) {
        if (d == to) return true;
        if (seen.insert(d).second) todo.push_back(d);
      }
    }
    return false;
  }
};

}  // namespace plek::handoff::testing
