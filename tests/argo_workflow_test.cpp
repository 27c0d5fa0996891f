// The Argo Workflow a loaded workflow becomes: every row of the mapping on a workflow that uses
// them all, and each reason the manifest is refused, named by component, link or cycle.
#include "handoff/argo_workflow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/argo_test_workflow.h"

namespace plek::handoff {
namespace {

using testing::Computing;
using testing::EveryRowWorkflow;
using ::testing::HasSubstr;
using testing::ReportAllLoaded;

std::vector<std::string> EnvText(const ArgoTask& t) {
  std::vector<std::string> out;
  for (const auto& e : t.env) out.push_back(e.name + "=" + e.value);
  return out;
}

TEST(ArgoWorkflowTest, EveryRowOfTheMapping) {
  graph::Graph g;
  graph::LoadReport report;
  EveryRowWorkflow(&g, &report);
  ArgoWorkflow w;
  std::vector<ArgoProblem> problems;
  BuildArgoWorkflow(g, report,
                    {.workflow = "Nightly Training", .settings = {.node_label = "example.org/dc"}},
                    &w, &problems);
  ASSERT_TRUE(problems.empty()) << problems.front().line;

  EXPECT_EQ(w.name, "Nightly Training");
  EXPECT_EQ(w.generate_name, "nightly-training-");
  EXPECT_EQ(w.settings.node_label, "example.org/dc");
  ASSERT_EQ(w.tasks.size(), 3u);
  const ArgoTask& fetch = w.tasks[0];
  const ArgoTask& train = w.tasks[1];
  const ArgoTask& serve = w.tasks[2];

  EXPECT_EQ(fetch.key, "fetch");
  EXPECT_EQ(fetch.name, "fetch");
  EXPECT_EQ(fetch.image, "registry.example.org/fetch:1");
  EXPECT_EQ(fetch.command, "/fetch");
  EXPECT_EQ(fetch.args, (std::vector<std::string>{"--all", "0.75"}));
  EXPECT_EQ(EnvText(fetch), (std::vector<std::string>{"MODE=full", "EMPTY=", "URL=a=b"}));
  ASSERT_EQ(fetch.ports.size(), 4u);
  static const struct {
    uint32_t number;
    const char* protocol;
  } kPorts[] = {{8080, "TCP"}, {8081, "TCP"}, {53, "UDP"}, {9, "SCTP"}};
  for (size_t i = 0; i < std::size(kPorts); ++i) {
    EXPECT_EQ(fetch.ports[i].number, kPorts[i].number) << i;
    EXPECT_EQ(fetch.ports[i].protocol, kPorts[i].protocol) << i;
  }
  EXPECT_TRUE(fetch.dependencies.empty());
  EXPECT_EQ(fetch.datacenter, "");
  EXPECT_EQ(fetch.cpus + fetch.ram_mb + fetch.gpus, 0u);

  // Through the data it writes; reads that data and writes a storage; runs in the datacenter.
  EXPECT_EQ(train.key, "Train Model");
  EXPECT_EQ(train.name, "train-model");
  EXPECT_EQ(train.dependencies, (std::vector<std::string>{"fetch"}));
  EXPECT_EQ(EnvText(train), (std::vector<std::string>{"PLEK_INPUT_RAW=s3://bucket/raw/",
                                                      "PLEK_OUTPUT_MODELS=s3://bucket/models/"}));
  EXPECT_EQ(train.cpus, 8u);
  EXPECT_EQ(train.ram_mb, 16384u);
  EXPECT_EQ(train.gpus, 2u);
  EXPECT_EQ(train.datacenter, "DC_GPU_1");

  // Through the storage the training writes; a storage gives no input variable.
  EXPECT_EQ(serve.dependencies, (std::vector<std::string>{"train-model"}));
  EXPECT_TRUE(serve.env.empty());
  EXPECT_EQ(serve.datacenter, "");
}

TEST(ArgoWorkflowTest, NamesMeetingKeysAndTheEntrypoint) {
  graph::Graph g;
  g.Computings = {Computing("Main", "i"), Computing("a b", "i"), Computing("a_b", "i"),
                  Computing("__", "i")};
  g.Links.emplace();
  (*g.Links)["l1"] = {"a_b", "Main", false};
  graph::LoadReport report;
  ReportAllLoaded(g, &report);
  ArgoWorkflow w;
  std::vector<ArgoProblem> problems;
  BuildArgoWorkflow(g, report, {.workflow = "___"}, &w, &problems);
  ASSERT_TRUE(problems.empty()) << problems.front().line;
  EXPECT_EQ(w.generate_name, "workflow-");
  std::vector<std::string> names;
  for (const auto& t : w.tasks) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"main-2", "a-b", "a-b-2", "task"}));
  EXPECT_EQ(w.tasks[0].dependencies, (std::vector<std::string>{"a-b-2"}));
}

TEST(ArgoWorkflowTest, Refusals) {
  using Change = std::function<void(graph::Graph*, graph::LoadReport*)>;
  auto computing_report = [](graph::LoadReport* r, const std::string& key) {
    for (auto& c : r->components) {
      if (c.workflow_id == key) return &c;
    }
    ADD_FAILURE() << "no report for " << key;
    return &r->components.front();
  };
  struct Want {
    std::string part;
    bool said_by_load;
  };
  const struct {
    const char* name;
    Change change;
    std::string node_label;
    std::vector<Want> want;
  } kCases[] = {
      {"a computing component left out",
       [&](graph::Graph* g, graph::LoadReport* r) {
         g->Computings.pop_back();
         computing_report(r, "serve")->outcome = graph::ComponentOutcome::kLeftOut;
       },
       "",
       {{"computing \"serve\" was left out", true},
        {"link \"l4\" destination \"serve\" names no loaded component", true}}},
      {"a computing component skipped",
       [](graph::Graph*, graph::LoadReport* r) {
         graph::ComponentReport& c = r->components.emplace_back();
         c.workflow_id = "bare";
         c.outcome = graph::ComponentOutcome::kSkipped;
       },
       "",
       {{"computing \"bare\" was skipped", true}}},
      {"a record answered with 404",
       [&](graph::Graph*, graph::LoadReport* r) {
         computing_report(r, "fetch")->request->status = 404;
       },
       "",
       {{"computing \"fetch\"'s record was answered with status 404", true}}},
      {"a record that does not fit",
       [&](graph::Graph*, graph::LoadReport* r) {
         computing_report(r, "fetch")->answer_decode.code = json::DecodeStatus::Code::kMismatch;
       },
       "",
       {{"computing \"fetch\"'s record or the workflow's values for it do not fit", true}}},
      {"an overlay that does not fit",
       [&](graph::Graph*, graph::LoadReport* r) {
         computing_report(r, "serve")->overlay_decode.code = json::DecodeStatus::Code::kSyntax;
       },
       "",
       {{"computing \"serve\"'s record or the workflow's values", true}}},
      {"a data component left out changes nothing",
       [&](graph::Graph* g, graph::LoadReport* r) {
         graph::ComponentReport& c = r->components.emplace_back();
         c.kind = catalog::ResourceKind::kData;
         c.workflow_id = "unused";
         c.outcome = graph::ComponentOutcome::kLeftOut;
         (void)g;
       },
       "",
       {}},
      {"no image",
       [](graph::Graph* g, graph::LoadReport*) { g->Computings[1].NEW.Image.clear(); },
       "",
       {{"computing \"Train Model\" has no image", false}}},
      {"environment entries",
       [](graph::Graph* g, graph::LoadReport*) {
         g->Computings[0].NEW.Environment = {"=x", "NOVALUE", "OK=1"};
       },
       "",
       {{"computing \"fetch\": environment entry \"=x\" has no name before \"=\"", false},
        {"computing \"fetch\": environment entry \"NOVALUE\" has no \"=\"", false}}},
      {"ports",
       [](graph::Graph* g, graph::LoadReport*) {
         g->Computings[0].NEW.Ports = {"0",    "65536", "http", "80/icmp",  "",
                                       "/tcp", "80/",   "-1",   "65535/udp"};
       },
       "",
       {{"port \"0\" is no port number from 1 to 65535", false},
        {"port \"65536\" is no port number", false},
        {"port \"http\" is no port number", false},
        {"port \"80/icmp\" names protocol \"icmp\"", false},
        {"port \"\" is no port number", false},
        {"port \"/tcp\" is no port number", false},
        {"port \"80/\" names protocol \"\"", false},
        {"port \"-1\" is no port number", false}}},
      {"a link to nothing",
       [](graph::Graph* g, graph::LoadReport*) {
         (*g->Links)["l9"] = {"ghost", "serve", false};
       },
       "",
       {{"link \"l9\" source \"ghost\" names no loaded component", true}}},
      {"a link end naming two components",
       [](graph::Graph* g, graph::LoadReport*) {
         models::DataModel twin;
         twin.ID = "serve";
         g->Datas.push_back(twin);
       },
       "",
       {{"link \"l4\" destination \"serve\" names more than one component (computing, data)",
         false}}},
      {"a cycle through data and storage",
       [](graph::Graph* g, graph::LoadReport*) {
         (*g->Links)["l6"] = {"serve", "fetch", false};
       },
       "",
       {{"the tasks wait for each other in a cycle: \"fetch\" -> \"raw\" -> \"Train Model\" -> "
         "\"models\" -> \"serve\" -> \"fetch\"",
         false}}},
      {"two datacenters",
       [](graph::Graph* g, graph::LoadReport*) {
         models::DatacenterModel dc;
         dc.ID = "other-dc";
         dc.NEW.Acronym = "DC_OTHER";
         g->Datacenters.push_back(dc);
         (*g->Links)["l7"] = {"other-dc", "Train Model", true};
       },
       "",
       {{"computing \"Train Model\" is placed in two datacenters: \"gpu-dc\" (\"DC_GPU_1\") and "
         "\"other-dc\" (\"DC_OTHER\")",
         false}}},
      {"a datacenter without an acronym",
       [](graph::Graph* g, graph::LoadReport*) { g->Datacenters[0].NEW.Acronym.clear(); },
       "",
       {{"datacenter \"gpu-dc\" has no acronym to place computing \"Train Model\" by", false}}},
      {"an acronym no node selector can name",
       [](graph::Graph* g, graph::LoadReport*) { g->Datacenters[0].NEW.Acronym = "DC 1"; },
       "example.org/dc",
       {{"datacenter \"gpu-dc\": acronym \"DC 1\" is no Kubernetes label value", false}}},
      {"the same acronym without a node label is only an annotation",
       [](graph::Graph* g, graph::LoadReport*) { g->Datacenters[0].NEW.Acronym = "DC 1"; },
       "",
       {}},
      {"two inputs with one variable name",
       [](graph::Graph* g, graph::LoadReport*) {
         models::DataModel twin;
         twin.ID = "RAW";
         g->Datas.push_back(twin);
         (*g->Links)["l8"] = {"RAW", "Train Model", false};
       },
       "",
       {{"computing \"Train Model\": data \"raw\" and \"RAW\" both give PLEK_INPUT_RAW", false}}},
      {"nothing to run",
       [](graph::Graph* g, graph::LoadReport* r) {
         g->Computings.clear();
         g->Links->clear();
         r->components.clear();
       },
       "",
       {{"workflow \"w\" has no computing component: there is nothing to run", false}}},
      {"control bytes in a key are escaped",
       [](graph::Graph* g, graph::LoadReport*) {
         g->Computings[2].NEW.Image.clear();
         g->Computings[2].ID = "se\nrve\x1b";
         (*g->Links).erase("l4");
       },
       "",
       {{"computing \"se\\nrve\\x1b\" has no image", false}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    graph::Graph g;
    graph::LoadReport report;
    EveryRowWorkflow(&g, &report);
    c.change(&g, &report);
    ArgoWorkflow w;
    std::vector<ArgoProblem> problems;
    BuildArgoWorkflow(g, report, {.workflow = "w", .settings = {.node_label = c.node_label}}, &w,
                      &problems);
    std::string all;
    for (const auto& p : problems) all += p.line + "\n";
    ASSERT_EQ(problems.size(), c.want.size()) << all;
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_THAT(problems[i].line, HasSubstr(c.want[i].part)) << all;
      EXPECT_EQ(problems[i].said_by_load, c.want[i].said_by_load) << problems[i].line;
      EXPECT_EQ(problems[i].line.find('\n'), std::string::npos) << problems[i].line;
    }
  }
}

}  // namespace
}  // namespace plek::handoff
