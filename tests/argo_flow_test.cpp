// Which tasks wait for which along the links, through data and storage components, and the
// cycles that would make them wait for ever, each as its chain of keys.
#include "handoff/argo_flow.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace plek::handoff {
namespace {

using Chains = std::vector<std::vector<std::string>>;

std::vector<std::vector<size_t>> AllWaits(const TaskFlow& flow) {
  WaitsReader reader(flow);
  std::vector<std::vector<size_t>> waits;
  for (size_t t = 0; t < flow.direct.size(); ++t) waits.push_back(reader.WaitsFor(t));
  return waits;
}

TEST(ArgoFlowTest, WaitsAndCycles) {
  static const struct {
    const char* name;
    std::vector<std::string> tasks;
    std::set<std::string> passive;
    std::vector<FlowLink> links;
    std::vector<std::vector<size_t>> waits_for;
    Chains cycles;
  } kCases[] = {
      {"a direct link", {"a", "b"}, {}, {{"a", "b"}}, {{}, {0}}, {}},
      {"through data and storage",
       {"a", "b"},
       {"d", "s"},
       {{"a", "d"}, {"d", "s"}, {"s", "b"}},
       {{}, {0}},
       {}},
      {"a link into data alone makes no wait", {"a", "b"}, {"d"}, {{"a", "d"}}, {{}, {}}, {}},
      {"a path stops at a task", {"a", "b", "c"}, {}, {{"a", "b"}, {"b", "c"}}, {{}, {0}, {1}}, {}},
      {"an unknown end is no step", {"a", "b"}, {}, {{"a", "dc"}, {"dc", "b"}}, {{}, {}}, {}},
      {"two paths, one wait",
       {"a", "b"},
       {"d"},
       {{"a", "b"}, {"a", "d"}, {"d", "b"}},
       {{}, {0}},
       {}},
      {"a data cycle is no task cycle",
       {"a", "b"},
       {"d", "e"},
       {{"a", "d"}, {"d", "e"}, {"e", "d"}, {"e", "b"}},
       {{}, {0}},
       {}},
      {"waits are in document order",
       {"c", "a", "b"},
       {},
       {{"b", "c"}, {"a", "c"}},
       {{1, 2}, {}, {}},
       {}},
      {"a task waiting for itself", {"a"}, {}, {{"a", "a"}}, {{0}}, {{"a", "a"}}},
      {"two tasks", {"a", "b"}, {}, {{"a", "b"}, {"b", "a"}}, {{1}, {0}}, {{"a", "b", "a"}}},
      {"through a storage",
       {"a", "b"},
       {"s"},
       {{"a", "b"}, {"b", "s"}, {"s", "a"}},
       {{1}, {0}},
       {{"a", "b", "s", "a"}}},
      {"a task's own output read back",
       {"a"},
       {"s"},
       {{"a", "s"}, {"s", "a"}},
       {{0}},
       {{"a", "s", "a"}}},
      {"a cycle after a chain",
       {"a", "b", "c"},
       {},
       {{"a", "b"}, {"b", "c"}, {"c", "b"}},
       {{}, {0, 2}, {1}},
       {{"b", "c", "b"}}},
  };
  for (const auto& c : kCases) {
    const TaskFlow flow = DeriveTaskFlow(c.tasks, c.passive, c.links);
    EXPECT_EQ(AllWaits(flow), c.waits_for) << c.name;
    EXPECT_EQ(flow.cycles, c.cycles) << c.name;
  }
}

}  // namespace
}  // namespace plek::handoff
