// The inspector's picture of a load: each component's node shows its own record's name, found by
// the key its report keeps, and its kind's shape; one left out shows no record.
#include "graph_dot.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "graph/graph.h"
#include "graph/load_report.h"

namespace plek::inspect {
namespace {

using catalog::ResourceKind;
using ::testing::HasSubstr;

template <class Record>
Record Named(const std::string& id, const std::string& name) {
  Record r;
  r.ID = id;
  r.NEW.Name = name;
  return r;
}

graph::ComponentReport Loaded(ResourceKind kind, size_t index, const std::string& id) {
  graph::ComponentReport c;
  c.kind = kind;
  c.index = index;
  c.workflow_id = id;
  c.outcome = graph::ComponentOutcome::kLoaded;
  c.request.emplace().status = 200;
  return c;
}

// The node line of the component whose label begins with `id` and its kind.
std::string NodeLine(const std::string& dot, const std::string& id, const std::string& kind) {
  const std::string label = "[label=\"" + id + "\\n" + kind;
  for (size_t begin = 0; begin < dot.size();) {
    size_t end = dot.find('\n', begin);
    if (end == std::string::npos) end = dot.size();
    const std::string line = dot.substr(begin, end - begin);
    if (line.find(label) != std::string::npos) return line;
    begin = end + 1;
  }
  return "";
}

TEST(GraphDotTest, EachNodeShowsItsOwnRecordAndItsKindsShape) {
  graph::Graph g;
  // Records before the load's own, as a second load into one graph leaves them, and a kind's
  // records in another order than the report gives them.
  g.Computings = {Named<models::ComputingModel>("old", "Old one"),
                  Named<models::ComputingModel>("a", "Alpha"),
                  Named<models::ComputingModel>("b", "Beta")};
  g.Datacenters = {Named<models::DatacenterModel>("dc", "Centre")};
  g.Datas = {Named<models::DataModel>("d", "Raw data")};
  g.Storages = {Named<models::StorageModel>("s", "")};
  g.Links.emplace();
  graph::LoadReport report;
  report.components.push_back(Loaded(ResourceKind::kComputing, 2, "b"));
  graph::ComponentReport lost;
  lost.kind = ResourceKind::kComputing;
  lost.workflow_id = "lost";
  lost.outcome = graph::ComponentOutcome::kLeftOut;
  report.components.push_back(lost);
  report.components.push_back(Loaded(ResourceKind::kComputing, 1, "a"));
  report.components.push_back(Loaded(ResourceKind::kDatacenter, 0, "dc"));
  report.components.push_back(Loaded(ResourceKind::kData, 0, "d"));
  report.components.push_back(Loaded(ResourceKind::kStorage, 0, "s"));

  size_t nodes = 0;
  const std::string dot = GraphDot(g, report, "w", &nodes);
  EXPECT_EQ(nodes, report.components.size());
  static const struct {
    const char* id;
    const char* kind;
    const char* label_rest;  // What follows the kind in the label, up to its closing quote.
    const char* shape;
  } kCases[] = {
      {"b", "computing", "\\nBeta\"", "shape=box,"},
      {"lost", "computing", "\\n(left out)\"", "shape=box,"},
      {"a", "computing", "\\nAlpha\"", "shape=box,"},
      {"dc", "datacenter", "\\nCentre\"", "shape=box3d,"},
      {"d", "data", "\\nRaw data\"", "shape=note,"},
      {"s", "storage", "\"", "shape=cylinder,"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.id);
    const std::string line = NodeLine(dot, c.id, c.kind);
    ASSERT_FALSE(line.empty()) << dot;
    EXPECT_THAT(line, HasSubstr(std::string("\\n") + c.kind + c.label_rest));
    EXPECT_THAT(line, HasSubstr(c.shape));
  }
  EXPECT_EQ(dot.find("Old one"), std::string::npos) << dot;
}

}  // namespace
}  // namespace plek::inspect
