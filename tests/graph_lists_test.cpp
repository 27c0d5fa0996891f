// The graph's lists reached by kind: every kind visited once, in load order, at its own list; a
// record found by its key only where its kind, its type and its index agree.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "graph/graph.h"

namespace plek::graph {
namespace {

using catalog::ResourceKind;
using ::testing::ElementsAre;

// One record of each kind, a second computing one, each named by its kind and place.
Graph SmallGraph() {
  Graph g;
  g.Computings.resize(2);
  g.Computings[0].ID = "c0";
  g.Computings[1].ID = "c1";
  g.Datacenters.resize(1);
  g.Datacenters[0].ID = "dc0";
  g.Datas.resize(1);
  g.Datas[0].ID = "d0";
  g.Storages.resize(1);
  g.Storages[0].ID = "s0";
  return g;
}

TEST(GraphListsTest, EveryKindIsVisitedOnceAtItsOwnList) {
  Graph g = SmallGraph();
  std::vector<std::string> seen;
  g.ForEachList([&seen](ResourceKind kind, auto& list) {
    for (auto& r : list) {
      seen.push_back(std::string(catalog::KindName(kind)) + ":" + r.ID);
      r.ID += "!";  // The mutable visit reaches the graph's own records.
    }
  });
  EXPECT_THAT(
      seen, ElementsAre("computing:c0", "computing:c1", "datacenter:dc0", "data:d0", "storage:s0"));
  const Graph& read = g;
  std::vector<std::string> after;
  read.ForEachList([&after](ResourceKind, const auto& list) {
    for (const auto& r : list) after.push_back(r.ID);
  });
  EXPECT_THAT(after, ElementsAre("c0!", "c1!", "dc0!", "d0!", "s0!"));
  EXPECT_EQ(g.ComponentCount(), 5u);
  // The record's member order, which its JSON form keeps, names every kind once.
  std::vector<std::string> names;
  for (const ResourceKind kind : kListOrder) names.emplace_back(ListName(kind));
  EXPECT_THAT(names, ElementsAre("Datas", "Computings", "Datacenters", "Storages"));
}

TEST(GraphListsTest, AKeyFindsARecordOnlyWhereKindTypeAndIndexAgree) {
  Graph g = SmallGraph();
  static const struct {
    const char* name;
    ComponentKey key;
    const char* computing;  // What Find<ComputingModel> finds; null for nothing.
    const char* data;       // What Find<DataModel> finds.
    const char* any;        // What WithComponent visits.
  } kCases[] = {
      {"first computing", {ResourceKind::kComputing, 0}, "c0", nullptr, "c0"},
      {"second computing", {ResourceKind::kComputing, 1}, "c1", nullptr, "c1"},
      {"past the computings", {ResourceKind::kComputing, 2}, nullptr, nullptr, nullptr},
      {"a data", {ResourceKind::kData, 0}, nullptr, "d0", "d0"},
      {"a datacenter", {ResourceKind::kDatacenter, 0}, nullptr, nullptr, "dc0"},
      {"a storage", {ResourceKind::kStorage, 0}, nullptr, nullptr, "s0"},
      {"no index", {ResourceKind::kData, kNoIndex}, nullptr, nullptr, nullptr},
  };
  const auto id_of = [](const auto* record) {
    return record != nullptr ? record->ID : std::string("(none)");
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Graph& read = g;
    EXPECT_EQ(id_of(read.Find<models::ComputingModel>(c.key)),
              c.computing != nullptr ? c.computing : "(none)");
    EXPECT_EQ(id_of(read.Find<models::DataModel>(c.key)), c.data != nullptr ? c.data : "(none)");
    std::string visited = "(none)";
    const bool found = read.WithComponent(c.key, [&visited](const auto& r) { visited = r.ID; });
    EXPECT_EQ(found, c.any != nullptr);
    EXPECT_EQ(visited, c.any != nullptr ? c.any : "(none)");
  }
  // The mutable form finds the graph's own record.
  models::ComputingModel* second = g.Find<models::ComputingModel>({ResourceKind::kComputing, 1});
  ASSERT_NE(second, nullptr);
  second->ID = "changed";
  EXPECT_EQ(g.Computings[1].ID, "changed");
  EXPECT_TRUE(g.WithComponent({ResourceKind::kStorage, 0}, [](auto& r) { r.ID = "s-changed"; }));
  EXPECT_EQ(g.Storages[0].ID, "s-changed");
}

}  // namespace
}  // namespace plek::graph
