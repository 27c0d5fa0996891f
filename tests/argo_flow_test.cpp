// Which tasks wait for which along the links, through data and storage components, and the
// cycles that would make them wait for ever, each as its chain of keys; also on shapes far larger
// than a test could walk pair by pair: long chains that a recursive search would overflow on,
// a circle of many tasks through one data component, and fans through one store.
#include "handoff/argo_flow.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace plek::handoff {
namespace {

using Chains = std::vector<std::vector<std::string>>;

// One reader serves all tasks in order, so whatever it carries from one WaitsFor call to the next
// is exercised as well.
std::vector<std::vector<size_t>> AllWaits(const TaskFlow& flow) {
  WaitsReader reader(flow);
  std::vector<std::vector<size_t>> waits;
  for (size_t t = 0; t < flow.direct.size(); ++t) waits.push_back(reader.WaitsFor(t));
  return waits;
}

// Small graphs written out in full, one rule to a row. A link {"a", "b"} makes b wait for a, and a
// passive key passes the wait on without being a task itself.
TEST(ArgoFlowTest, WaitsAndCycles) {
  static const struct {
    const char* name;
    std::vector<std::string> tasks;
    std::set<std::string> passive;
    std::vector<FlowLink> links;
    // One list per task, both the lists and the numbers in them being positions in `tasks`. For
    // tasks c, a, b with links b to c and a to c, c waits for {1, 2}: sorted by position, though
    // b's link comes first.
    std::vector<std::vector<size_t>> waits_for;
    // Each chain starts at the circle's first task in `tasks`, names the passive keys it passes
    // and ends by repeating its start, as in a, b, s, a.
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

// A generated shape: its keys and links, the waits of every task in closed form, its cycles.
struct Shape {
  std::vector<std::string> tasks;
  std::set<std::string> passive;
  std::vector<FlowLink> links;
};

// Tasks, passive keys and links must all build their names here, as a link is matched to its ends
// by key alone.
std::string Key(const char* prefix, size_t i) { return prefix + std::to_string(i); }

// Half-open: Range(0, 3) is 0, 1, 2, and an empty range gives an empty list.
std::vector<size_t> Range(size_t from, size_t to) {
  std::vector<size_t> r;
  for (size_t i = from; i < to; ++i) r.push_back(i);
  return r;
}

// Expected waits are computed from a task's position instead of being stored, because some shapes
// have very many: the single store alone yields 1,000 times 1,000. Each shape is built when its
// turn comes.
TEST(ArgoFlowTest, LargeShapesKeepExactWaitsAndOneCyclePerCircle) {
  static const struct {
    const char* name;
    std::function<Shape()> make;
    std::function<std::vector<size_t>(size_t)> waits;  // Of task i.
    Chains cycles;
  } kCases[] = {
      {"100,000 data between two tasks",
       [] {
         Shape s{{"a", "b"}, {}, {{"a", "d0"}}};
         for (size_t i = 0; i < 100000; ++i) {
           s.passive.insert(Key("d", i));
           // The last component links to b, so the single path from a to b has 100,001 links.
           s.links.push_back({Key("d", i), i + 1 < 100000 ? Key("d", i + 1) : "b"});
         }
         return s;
       },
       [](size_t i) { return i == 1 ? std::vector<size_t>{0} : std::vector<size_t>{}; },
       {}},
      {"a chain of 50,000 tasks",
       [] {
         Shape s;
         for (size_t i = 0; i < 50000; ++i) {
           s.tasks.push_back(Key("t", i));
           // A path ends at the first task it meets, so each task waits for its direct predecessor
           // only, and not for all those before it.
           if (i > 0) s.links.push_back({Key("t", i - 1), Key("t", i)});
         }
         return s;
       },
       [](size_t i) { return i == 0 ? std::vector<size_t>{} : std::vector<size_t>{i - 1}; },
       {}},
      {"400 tasks in one circle through one data component",
       [] {
         Shape s{{}, {"d"}, {}};
         for (size_t i = 0; i < 400; ++i) {
           // Every task both writes and reads d, so each of the 400 waits for all 400, itself
           // included. These 800 links are still one circle, reported once by the short way back
           // to t0.
           s.tasks.push_back(Key("t", i));
           s.links.push_back({Key("t", i), "d"});
           s.links.push_back({"d", Key("t", i)});
         }
         return s;
       },
       [](size_t) { return Range(0, 400); },
       {{"t0", "d", "t0"}}},
      {"a ring of 20,000 tasks",
       [] {
         Shape s;
         for (size_t i = 0; i < 20000; ++i) {
           s.tasks.push_back(Key("t", i));
           // The remainder closes the ring with a link from t19999 to t0. The expected predecessor
           // adds 19999 instead of subtracting 1, so task 0 gives 19999 without unsigned
           // wrap-around.
           s.links.push_back({Key("t", i), Key("t", (i + 1) % 20000)});
         }
         return s;
       },
       [](size_t i) { return std::vector<size_t>{(i + 19999) % 20000}; },
       [] {
         // The one chain has 20,001 keys: every task in ring order, then t0 again.
         Chains c(1);
         for (size_t i = 0; i < 20000; ++i) c[0].push_back(Key("t", i));
         c[0].push_back("t0");
         return c;
       }()},
      {"4,000 tasks feeding a 4,000-long data chain, read at its middle and its end",
       [] {
         Shape s;
         for (size_t i = 0; i < 4000; ++i) {
           s.tasks.push_back(Key("t", i));
           s.passive.insert(Key("d", i));
           // Task i enters the data chain at its own component, so a reader of component k waits
           // for tasks 0 to k.
           s.links.push_back({Key("t", i), Key("d", i)});
           if (i > 0) s.links.push_back({Key("d", i - 1), Key("d", i)});
         }
         s.tasks.push_back("middle");
         s.tasks.push_back("end");
         s.links.push_back({"d1999", "middle"});
         s.links.push_back({"d3999", "end"});
         return s;
       },
       [](size_t i) {
         // Positions 4000 and 4001 are "middle" and "end", added after the feeding tasks. Reading
         // d1999 gives the first 2,000 tasks, and reading d3999 gives all 4,000.
         return i == 4000 ? Range(0, 2000) : i == 4001 ? Range(0, 4000) : std::vector<size_t>{};
       },
       {}},
      {"1,000 tasks writing one store that 1,000 tasks read, and a direct link beside it",
       [] {
         Shape s{{}, {"store"}, {}};
         for (size_t i = 0; i < 1000; ++i) {
           s.tasks.push_back(Key("p", i));
           s.links.push_back({Key("p", i), "store"});
         }
         for (size_t i = 0; i < 1000; ++i) {
           s.tasks.push_back(Key("c", i));
           s.links.push_back({"store", Key("c", i)});
         }
         // c0 already waits for p7 through the store, so this second path must not list position 7
         // twice.
         s.links.push_back({"p7", "c0"});
         return s;
       },
       [](size_t i) { return i < 1000 ? std::vector<size_t>{} : Range(0, 1000); },
       {}},
      {"stores fed by stores, in a circle of their own",
       [] {
         // a -> s1 <-> s2 -> s3 <- b; s3 -> c; s2 -> d.
         return Shape{{"a", "b", "c", "d"},
                      {"s1", "s2", "s3"},
                      {{"a", "s1"},
                       {"s1", "s2"},
                       {"s2", "s1"},
                       {"s2", "s3"},
                       {"b", "s3"},
                       {"s3", "c"},
                       {"s2", "d"}}};
       },
       [](size_t i) {
         // c reads s3, which both a and b reach. d reads s2, which only a reaches, because nothing
         // leads back from s3 into the s1 and s2 circle.
         return i == 2   ? std::vector<size_t>{0, 1}
                : i == 3 ? std::vector<size_t>{0}
                         : std::vector<size_t>{};
       },
       {}},
      {"two circles and a data circle, each circle once, by its first task",
       [] {
         // x <-> y through data, then z -> w -> z, and a data circle e <-> f that no task closes.
         return Shape{{"z", "x", "w", "y", "q"},
                      {"dx", "e", "f"},
                      {{"x", "dx"},
                       {"dx", "y"},
                       {"y", "x"},
                       {"z", "w"},
                       {"w", "z"},
                       {"q", "e"},
                       {"e", "f"},
                       {"f", "e"}}};
       },
       [](size_t i) {
         // Positions are z 0, x 1, w 2, y 3, q 4. The z circle is expected first because z
         // precedes x in the tasks, although the links of x come first. q only feeds the data
         // circle, so it waits for nothing.
         static const std::vector<std::vector<size_t>> kWaits = {{2}, {3}, {0}, {1}, {}};
         return kWaits[i];
       },
       {{"z", "w", "z"}, {"x", "dx", "y", "x"}}},
      {"a circle closed through a data circle",
       [] {
         // The search has to leave the circle of d and e to get back to t, and the chain names
         // each of them once.
         return Shape{{"t"}, {"d", "e"}, {{"t", "d"}, {"d", "e"}, {"e", "d"}, {"e", "t"}}};
       },
       [](size_t) { return std::vector<size_t>{0}; },
       {{"t", "d", "e", "t"}}},
      {"a repeated key counts once, at its first place",
       [] {
         return Shape{{"a", "b", "a"}, {}, {{"a", "b"}, {"b", "a"}}};
       },
       [](size_t i) {
         // The second "a" keeps its position, with no waits of its own, and b waits for {0}, not
         // {0, 2}.
         static const std::vector<std::vector<size_t>> kWaits = {{1}, {0}, {}};
         return kWaits[i];
       },
       {{"a", "b", "a"}}},
  };
  for (const auto& c : kCases) {
    const Shape s = c.make();
    const TaskFlow flow = DeriveTaskFlow(s.tasks, s.passive, s.links);
    // An assertion, since the loop below asks the reader about every position in `s.tasks`; a
    // failure here ends the whole test.
    ASSERT_EQ(flow.direct.size(), s.tasks.size()) << c.name;
    WaitsReader reader(flow);
    size_t wrong = 0;
    // Stops after three wrong tasks per shape, so that one fault does not print thousands of
    // failures. For the same reason the message gives the sizes of the lists and not their
    // contents.
    for (size_t t = 0; t < s.tasks.size() && wrong < 3; ++t) {
      const std::vector<size_t>& got = reader.WaitsFor(t);
      if (got != c.waits(t)) {
        ++wrong;
        ADD_FAILURE() << c.name << ": task " << s.tasks[t] << " waits for " << got.size()
                      << " tasks, not " << c.waits(t).size();
      }
    }
    EXPECT_EQ(flow.cycles, c.cycles) << c.name;
  }
}

}  // namespace
}  // namespace plek::handoff
