// The layout of a workflow within the engine's limits: which tasks share a container template,
// where the tasks are cut into groups of DAG templates (and that every wait survives the cut),
// and the lines that refuse what still does not fit.
#include "handoff/argo_layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "handoff/argo_workflow.h"
#include "support/argo_dag_order.h"
#include "support/argo_test_workflow.h"

namespace plek::handoff {
namespace {

using testing::Computing;
using testing::DagTaskView;
using testing::DagView;
using ::testing::HasSubstr;
using testing::ReportAllLoaded;

// Joins a prefix and an index, so Key("t", 5) is "t5". The shapes below build both their tasks and
// the ends of their links with it, so a link finds its task by the same text.
std::string Key(const char* prefix, size_t i) { return prefix + std::to_string(i); }

// Creates the link map on first use and names each link by the map's size before the insertion:
// "l0", then "l1". The names stay distinct because links are added here and not erased; erasing
// one would let a later link overwrite another. The tests set dc for links whose target is a
// datacenter.
void Link(graph::Graph* g, const std::string& from, const std::string& to, bool dc = false) {
  if (!g->Links) g->Links.emplace();
  (*g->Links)["l" + std::to_string(g->Links->size())] = {from, to, dc};
}

struct Built {
  ArgoWorkflow w;
  std::vector<std::string> problems;
};

// Builds the workflow of a graph under the given limits. The report is filled from the same graph
// first, since the builder takes both. Of each problem just its line is kept, which is what the
// tests compare. Calls without limits get the defaults of ArgoLimits.
Built Build(const graph::Graph& g, const ArgoLimits& limits = {}) {
  graph::LoadReport report;
  ReportAllLoaded(g, &report);
  Built b;
  std::vector<ArgoProblem> problems;
  BuildArgoWorkflow(g, report, {.workflow = "w", .limits = limits}, &b.w, &problems);
  for (const auto& p : problems) b.problems.push_back(p.line);
  return b;
}

// Turns a workflow into the DAGs that the order checks walk, keyed by template name. Without
// groups there is one DAG, the entrypoint, holding all tasks. With groups the entrypoint holds one
// entry per group, and each group's own DAG holds its tasks.
DagView View(const ArgoWorkflow& w) {
  DagView v;
  v.entrypoint = kEntrypoint;
  // A task without a template name is shown as running a template of its own name.
  const auto task = [&](const ArgoTask& t) {
    return DagTaskView{t.name, t.template_name.empty() ? t.name : t.template_name, t.dependencies};
  };
  if (w.groups.empty()) {
    for (const ArgoTask& t : w.tasks) v.dags[kEntrypoint].push_back(task(t));
    return v;
  }
  for (const ArgoGroup& g : w.groups) {
    // A group's entry uses one name both as the task and as the template it runs. The DAG stored
    // under that name on the next line is what ties the two levels together.
    v.dags[kEntrypoint].push_back({g.name, g.name, g.dependencies});
    // A group holds indices into w.tasks, not copies, so the tasks must be looked up there.
    for (const size_t i : g.tasks) v.dags[g.name].push_back(task(w.tasks[i]));
  }
  return v;
}

// Starts from two identical tasks, lets a case change something, and compares the template each
// task runs. A shared template carries the name of the first task that uses it, so {"a", "a"}
// means sharing and {"a", "b"} means two containers.
TEST(ArgoLayoutTest, TasksOfOneContainerAndPlacementShareATemplate) {
  using Change = std::function<void(graph::Graph*)>;
  static const struct {
    const char* name;
    Change change;  // Of a workflow of "a" and "b" (with "c" and "dc" to link to), alike.
    std::vector<std::string> template_of;  // Each task's template.
  } kCases[] = {
      {"alike", [](graph::Graph*) {}, {"a", "a"}},
      {"another image", [](graph::Graph* g) { g->Computings[1].NEW.Image = "j"; }, {"a", "b"}},
      {"another command", [](graph::Graph* g) { g->Computings[1].NEW.Command = "/x"; }, {"a", "b"}},
      {"other arguments",
       [](graph::Graph* g) {
         g->Computings[1].NEW.Arguments = {"--x", "1"};
       },
       {"a", "b"}},
      {"arguments split otherwise",
       [](graph::Graph* g) {
         // Joined with a blank, both lists read "a b". They are still different containers,
         // because one passes a single argument and the other two.
         g->Computings[0].NEW.Arguments = {"a b"};
         g->Computings[1].NEW.Arguments = {"a", "b"};
       },
       {"a", "b"}},
      {"other environment",
       [](graph::Graph* g) { g->Computings[1].NEW.Environment = {"MODE=2"}; },
       {"a", "b"}},
      {"another port", [](graph::Graph* g) { g->Computings[1].NEW.Ports = {"9090"}; }, {"a", "b"}},
      {"another protocol",
       [](graph::Graph* g) {
         // The port number is the same on both sides, so the protocol alone has to keep the
         // templates apart.
         g->Computings[0].NEW.Ports = {"53/tcp"};
         g->Computings[1].NEW.Ports = {"53/udp"};
       },
       {"a", "b"}},
      {"other CPUs",
       [](graph::Graph* g) { g->Computings[1].NEW.ExecutionRequirements.CPUs = 3; },
       {"a", "b"}},
      {"other RAM",
       [](graph::Graph* g) { g->Computings[1].NEW.ExecutionRequirements.RAM = 512; },
       {"a", "b"}},
      {"other GPUs",
       [](graph::Graph* g) { g->Computings[1].NEW.ExecutionRequirements.GPUs = 1; },
       {"a", "b"}},
      {"placed elsewhere", [](graph::Graph* g) { Link(g, "b", "dc", true); }, {"a", "b"}},
      {"placed alike",
       [](graph::Graph* g) {
         // Both tasks go to the same datacenter. Placement separates templates when it differs,
         // not merely when it is present.
         Link(g, "a", "dc", true);
         Link(g, "b", "dc", true);
       },
       {"a", "a"}},
      {"a data input of its own", [](graph::Graph* g) { Link(g, "data", "b"); }, {"a", "b"}},
      {"waiting otherwise, yet alike", [](graph::Graph* g) { Link(g, "a", "b"); }, {"a", "a"}},
      {"the third like the first",
       [](graph::Graph* g) {
         // With b changed first, the copy of a matches the first task but not its neighbour b.
         // Sharing therefore has to look beyond adjacent tasks, which gives a, b, a.
         g->Computings[1].NEW.Image = "j";
         g->Computings.push_back(g->Computings[0]);
         g->Computings.back().ID = "c";
       },
       {"a", "b", "a"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    graph::Graph g;
    g.Computings = {Computing("a", "i"), Computing("b", "i")};
    // Fills in the fields that the cases vary, apart from RAM and GPUs, so that a difference comes
    // from the case and not from one side being unset.
    for (auto& r : g.Computings) {
      r.NEW.Command = "/run";
      r.NEW.Arguments = {"--x"};
      r.NEW.Environment = {"MODE=1"};
      r.NEW.Ports = {"8080"};
      r.NEW.ExecutionRequirements.CPUs = 2;
    }
    // The datacenter and the data component exist in all cases but stay unlinked until a case
    // links them, so their mere presence must not split a template.
    g.Datacenters.emplace_back().ID = "dc";
    g.Datacenters.back().NEW.Acronym = "DC1";
    g.Datas.emplace_back().ID = "data";
    g.Links.emplace();
    c.change(&g);
    const Built b = Build(g);
    // The message calls front() on the list, which is valid because it is evaluated just when the
    // assertion fails, and then the list has an entry.
    ASSERT_TRUE(b.problems.empty()) << b.problems.front();
    std::vector<std::string> template_of;
    for (const ArgoTask& t : b.w.tasks) template_of.push_back(t.template_name);
    EXPECT_EQ(template_of, c.template_of);
    // Each template once, holding its first task's container, shared when more than one runs it.
    std::vector<std::string> names;
    for (const ArgoTemplate& t : b.w.templates) {
      names.push_back(t.name);
      EXPECT_EQ(b.w.tasks[t.task].name, t.name);
      EXPECT_EQ(t.users,
                static_cast<size_t>(std::count(template_of.begin(), template_of.end(), t.name)))
          << t.name;
    }
    std::vector<std::string> distinct = template_of;
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    // std::unique drops equal neighbours only, so the list must be sorted before the last pass: a,
    // b, a becomes a, a, b and then a, b.
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    std::sort(names.begin(), names.end());
    // With both lists sorted, the order of the templates does not matter, but a template emitted
    // twice or one that no task uses still fails.
    EXPECT_EQ(names, distinct);
  }
}

// A workflow shape and the task pairs that must stay ordered.
struct Shape {
  graph::Graph g;
  std::vector<std::pair<std::string, std::string>> ordered;  // (first, then).
};

// Makes n tasks, t0 onwards, each linked from the one before. That yields n - 1 ordered pairs, a
// relation the grouping test uses to recognise a chain.
Shape Chain(size_t n) {
  Shape s;
  for (size_t i = 0; i < n; ++i) {
    s.g.Computings.push_back(Computing(Key("t", i), "i"));
    if (i > 0) {
      Link(&s.g, Key("t", i - 1), Key("t", i));
      s.ordered.emplace_back(Key("t", i - 1), Key("t", i));
    }
  }
  return s;
}

// Checks shapes on both sides of the 200-task limit of one DAG: 200 chained tasks stay ungrouped,
// 201 become groups of 200 and 1. For each shape it checks the group sizes, that no task is lost,
// that each DAG fits, and that the expected pairs are still ordered.
TEST(ArgoLayoutTest, PastTheDagLimitTasksRunInGroupsThatKeepEveryWait) {
  static const struct {
    const char* name;
    std::function<Shape()> make;
    std::vector<size_t> group_sizes;  // Empty: no groups.
  } kCases[] = {
      {"199 chained", [] { return Chain(199); }, {}},
      {"200 chained", [] { return Chain(200); }, {}},
      {"201 chained", [] { return Chain(201); }, {200, 1}},
      {"401 chained", [] { return Chain(401); }, {200, 200, 1}},
      {"201 chained, listed backwards",
       [] {
         Shape s = Chain(201);
         // Only the listing is turned round. The links and the expected pairs still run from t0 to
         // t200, so the waits go against the order in which the tasks are listed.
         std::reverse(s.g.Computings.begin(), s.g.Computings.end());
         return s;
       },
       {200, 1}},
      {"layers of 100, each task feeding three of the next",
       [] {
         Shape s;
         for (size_t i = 0; i < 700; ++i) {
           s.g.Computings.push_back(Computing(Key("t", i), "i"));
           // The first layer has nothing before it; without this the layer index below would wrap
           // under zero.
           if (i < 100) continue;
           for (size_t k = 0; k < 3; ++k) {
             // Picks a task of the previous layer, spread over its 100 places. For i = 105 the
             // sources are t35, t66 and t97. The steps of 31 keep the three different.
             const size_t from = (i / 100 - 1) * 100 + (i * 7 + k * 31) % 100;
             Link(&s.g, Key("t", from), Key("t", i));
             s.ordered.emplace_back(Key("t", from), Key("t", i));
           }
         }
         return s;
       },
       {200, 200, 200, 100}},
      {"300 writers of one store that 300 read, and a task named like a group",
       [] {
         Shape s;
         s.g.Storages.emplace_back().ID = "store";
         // This task is listed first yet waits for c5, and its name looks like one a group could
         // take. With the 600 others it makes 601 tasks, hence the single task in the fourth
         // group.
         s.g.Computings.push_back(Computing("group-1", "i"));
         for (size_t i = 0; i < 300; ++i) {
           s.g.Computings.push_back(Computing(Key("p", i), "i"));
           Link(&s.g, Key("p", i), "store");
         }
         for (size_t i = 0; i < 300; ++i) {
           s.g.Computings.push_back(Computing(Key("c", i), "i"));
           Link(&s.g, "store", Key("c", i));
           // Each reader waits for all 300 writers, which would be 90000 pairs. Taking every 37th
           // writer, from p0 to p296, checks nine per reader instead.
           for (size_t p = 0; p < 300; p += 37) s.ordered.emplace_back(Key("p", p), Key("c", i));
         }
         Link(&s.g, "c5", "group-1");
         s.ordered.emplace_back("c5", "group-1");
         return s;
       },
       {200, 200, 200, 1}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Shape s = c.make();
    const Built b = Build(s.g);
    ASSERT_TRUE(b.problems.empty()) << b.problems.front();
    std::vector<size_t> sizes;
    for (const ArgoGroup& g : b.w.groups) sizes.push_back(g.tasks.size());
    EXPECT_EQ(sizes, c.group_sizes);
    const DagView view = View(b.w);
    const testing::LeafChains leaves = view.Leaves();
    ASSERT_EQ(leaves.size(), s.g.Computings.size()) << "every task once";
    // The entrypoint is held to the same limit as the groups, since its entries are tasks of a DAG
    // too. It is left out of the name check, which is about the groups.
    for (const auto& dag : view.dags) {
      const std::string& name = dag.first;
      EXPECT_LE(dag.second.size(), kMaxDagTasks) << name;
      EXPECT_FALSE(std::any_of(s.g.Computings.begin(), s.g.Computings.end(),
                               [&](const auto& r) { return name != kEntrypoint && r.ID == name; }))
          << "group " << name << " takes a task's name";
    }
    size_t unordered = 0;
    for (const auto& [first, then] : s.ordered) {
      const std::string why = view.WhyUnordered(leaves, first, then);
      // Counts each unordered pair but reports the first three, so a bad cut of a large shape does
      // not flood the output.
      if (!why.empty() && ++unordered <= 3) ADD_FAILURE() << why;
    }
    if (c.group_sizes.empty()) {
      // Ungrouped, a task waits for exactly its own: a chain's task for the one before it.
      for (size_t i = 1; i < b.w.tasks.size() && s.ordered.size() + 1 == b.w.tasks.size(); ++i) {
        EXPECT_EQ(b.w.tasks[i].dependencies, std::vector<std::string>{b.w.tasks[i - 1].name});
      }
    }
  }
}

// Pairs shapes that just fit with shapes one past the limit. Groups and the entrypoint count as
// templates: 197 containers, 2 groups and the entrypoint make 200 and pass, while 198 make 201.
// Seven tasks in groups of 2 need 4 groups, too many for an entrypoint of 2.
TEST(ArgoLayoutTest, WhatStillExceedsALimitIsRefusedWithTheLimitAndTheCount) {
  // Gives a chain whose images repeat in turn, so distinct(400, 198) has 400 tasks but 198
  // different containers.
  const auto distinct = [](size_t tasks, size_t images) {
    Shape s = Chain(tasks);
    for (size_t i = 0; i < tasks; ++i) s.g.Computings[i].NEW.Image = Key("image-", i % images);
    // The graph is a member of a local, which a plain return would copy; the move avoids that.
    return std::move(s.g);
  };
  static const struct {
    const char* name;
    std::function<graph::Graph()> make;
    ArgoLimits limits;
    std::vector<std::string> want;  // Parts of each line, in order.
  } kCases[] = {
      {"199 containers and the entrypoint", [&] { return distinct(199, 199); }, {}, {}},
      {"200 containers and the entrypoint",
       [&] { return distinct(200, 200); },
       {},
       {"the engine takes at most 200 templates in one Workflow; this one needs 201"}},
      {"197 containers, 2 groups and the entrypoint", [&] { return distinct(400, 197); }, {}, {}},
      {"198 containers, 2 groups and the entrypoint",
       [&] { return distinct(400, 198); },
       {},
       {"the engine takes at most 200 templates in one Workflow; this one needs 201 (198 "
        "distinct containers, 2 groups and the entrypoint)"}},
      {"more groups than one DAG takes",
       [&] { return distinct(7, 1); },
       {.max_templates = 100, .max_dag_tasks = 2},
       {"the engine takes at most 2 tasks in one DAG; grouped by 2, this one still needs 4 in "
        "its entrypoint"}},
      {"both at once",
       [&] { return distinct(7, 7); },
       {.max_templates = 10, .max_dag_tasks = 2},
       {"at most 10 templates in one Workflow; this one needs 12", "at most 2 tasks in one DAG"}},
      {"400 tasks in a circle through one data component",
       [] {
         graph::Graph g;
         g.Datas.emplace_back().ID = "d";
         // Each task both writes and reads "d", so it waits for itself through it, and the cycle
         // shown is the short one through t0. Although 400 tasks are past the DAG limit, one line
         // is expected.
         for (size_t i = 0; i < 400; ++i) {
           g.Computings.push_back(Computing(Key("t", i), "i"));
           Link(&g, Key("t", i), "d");
           Link(&g, "d", Key("t", i));
         }
         return g;
       },
       {},
       {"the tasks wait for each other in a cycle: \"t0\" -> \"d\" -> \"t0\""}},
      {"a ring of 100 tasks, cut after 32 keys",
       [] {
         graph::Graph g = Chain(100).g;
         // Closes the chain into a ring of 100 keys. The line names 32 of them, counts the other
         // 68 and ends with the key it began with.
         Link(&g, "t99", "t0");
         return g;
       },
       {},
       {"cycle: \"t0\" -> \"t1\" -> \"t2\" -> \"t3\" -> \"t4\" -> \"t5\" -> \"t6\" -> \"t7\" -> "
        "\"t8\" -> \"t9\" -> \"t10\" -> \"t11\" -> \"t12\" -> \"t13\" -> \"t14\" -> \"t15\" -> "
        "\"t16\" -> \"t17\" -> \"t18\" -> \"t19\" -> \"t20\" -> \"t21\" -> \"t22\" -> \"t23\" -> "
        "\"t24\" -> \"t25\" -> \"t26\" -> \"t27\" -> \"t28\" -> \"t29\" -> \"t30\" -> \"t31\" -> "
        "... (68 more) -> \"t0\""}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Built b = Build(c.make(), c.limits);
    std::string all;
    for (const auto& p : b.problems) all += p + "\n";
    // Stops here when the counts differ, because the loop below indexes both lists with the same
    // i.
    ASSERT_EQ(b.problems.size(), c.want.size()) << all;
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_THAT(b.problems[i], HasSubstr(c.want[i])) << all;
      // Bounds the length of a line, which matters most for the ring, whose keys are cut for this
      // reason.
      EXPECT_LT(b.problems[i].size(), 600u) << "a line for a person to read";
    }
  }
}

// The limit is inclusive: 1048576 bytes pass and one more is refused. The last case sets a limit
// of 9, which shows that the text quotes the limit in force and not the constant.
TEST(ArgoLayoutTest, AManifestPastTheObjectLimitIsRefused) {
  static const struct {
    size_t bytes;
    size_t limit;
    const char* want;  // Empty: taken.
  } kCases[] = {
      {kMaxObjectBytes, kMaxObjectBytes, ""},
      {kMaxObjectBytes + 1, kMaxObjectBytes,
       "the engine takes objects of at most 1048576 bytes; this manifest has 1048577"},
      {10, 9, "the engine takes objects of at most 9 bytes; this manifest has 10"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ArgoSizeProblem(c.bytes, {.max_object_bytes = c.limit}), c.want) << c.bytes;
  }
}

}  // namespace
}  // namespace plek::handoff
