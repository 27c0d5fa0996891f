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
  // Its own entries, then the data it writes.
  EXPECT_EQ(EnvText(fetch), (std::vector<std::string>{"MODE=full", "EMPTY=", "URL=a=b",
                                                      "PLEK_OUTPUT_RAW=s3://bucket/raw/"}));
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

  // Through the storage the training writes, which it reads.
  EXPECT_EQ(serve.dependencies, (std::vector<std::string>{"train-model"}));
  EXPECT_EQ(EnvText(serve), (std::vector<std::string>{"PLEK_INPUT_MODELS=s3://bucket/models/"}));
  EXPECT_EQ(serve.datacenter, "");
}

TEST(ArgoWorkflowTest, NamesMeetingKeysAndTheEntrypoint) {
  graph::Graph g;
  g.Computings = {Computing("Main", "i"), Computing("a b", "i"),     Computing("a_b", "i"),
                  Computing("__", "i"),   Computing("1-fetch", "i"), Computing("In", "i"),
                  Computing("t-in", "i"), Computing("2train", "i")};
  g.Links.emplace();
  (*g.Links)["l1"] = {"a_b", "Main", false};
  (*g.Links)["l2"] = {"1-fetch", "2train", false};
  (*g.Links)["l3"] = {"In", "2train", false};
  graph::LoadReport report;
  ReportAllLoaded(g, &report);
  ArgoWorkflow w;
  std::vector<ArgoProblem> problems;
  BuildArgoWorkflow(g, report, {.workflow = "___"}, &w, &problems);
  ASSERT_TRUE(problems.empty()) << problems.front().line;
  EXPECT_EQ(w.generate_name, "workflow-");
  std::vector<std::string> names;
  for (const auto& t : w.tasks) names.push_back(t.name);
  // A leading digit or an expression keyword gets a letter before it, and still meets.
  EXPECT_EQ(names, (std::vector<std::string>{"main-2", "a-b", "a-b-2", "task", "t-1-fetch", "t-in",
                                             "t-in-2", "t-2train"}));
  EXPECT_EQ(w.tasks[0].dependencies, (std::vector<std::string>{"a-b-2"}));
  EXPECT_EQ(w.tasks[7].dependencies, (std::vector<std::string>{"t-1-fetch", "t-in"}));
  EXPECT_EQ(w.tasks[5].key, "In");
}

// A task reads what links into it and writes what it links to, whatever the kind; only a link
// with DCLink true places it.
TEST(ArgoWorkflowTest, WiringBothWaysAndPlacement) {
  struct TaskWant {
    std::vector<std::string> env;
    std::string datacenter;
    std::vector<std::string> dependencies;
  };
  const struct {
    const char* name;
    std::vector<models::Link> links;
    TaskWant produce;
    TaskWant consume;
  } kCases[] = {
      {"through a storage",
       {{"produce", "s", false}, {"s", "consume", false}},
       {{"PLEK_OUTPUT_S=url"}, "", {}},
       {{"PLEK_INPUT_S=url"}, "", {"produce"}}},
      {"through a data",
       {{"produce", "d", false}, {"d", "consume", false}},
       {{"PLEK_OUTPUT_D=loc"}, "", {}},
       {{"PLEK_INPUT_D=loc"}, "", {"produce"}}},
      {"reads both, writes both, inputs before outputs",
       {{"produce", "s", false}, {"d", "produce", false}, {"produce", "d2", false}},
       {{"PLEK_INPUT_D=loc", "PLEK_OUTPUT_S=url", "PLEK_OUTPUT_D2=loc2"}, "", {}},
       {{}, "", {}}},
      {"a data linked twice",
       {{"d", "consume", false}, {"d", "consume", false}},
       {{}, "", {}},
       {{"PLEK_INPUT_D=loc"}, "", {}}},
      {"a task to a task", {{"produce", "consume", false}}, {{}, "", {}}, {{}, "", {"produce"}}},
      {"a data to a storage wires no task", {{"d", "s", false}}, {{}, "", {}}, {{}, "", {}}},
      {"placed from either end",
       {{"dc", "produce", true}, {"consume", "dc", true}},
       {{}, "DC1", {}},
       {{}, "DC1", {}}},
      {"a link with DCLink false places nothing",
       {{"produce", "dc", false}, {"dc", "consume", false}},
       {{}, "", {}},
       {{}, "", {}}},
      {"two datacenters with one acronym",
       {{"produce", "dc", true}, {"produce", "dc-twin", true}},
       {{}, "DC1", {}},
       {{}, "", {}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    graph::Graph g;
    g.Computings = {Computing("produce", "i"), Computing("consume", "i")};
    models::DataModel d;
    d.ID = "d";
    d.NEW.Location = "loc";
    models::DataModel d2;
    d2.ID = "d2";
    d2.NEW.Location = "loc2";
    g.Datas = {d, d2};
    models::StorageModel st;
    st.ID = "s";
    st.NEW.URL = "url";
    g.Storages = {st};
    models::DatacenterModel dc;
    dc.ID = "dc";
    dc.NEW.Acronym = "DC1";
    models::DatacenterModel twin = dc;
    twin.ID = "dc-twin";
    g.Datacenters = {dc, twin};
    g.Links.emplace();
    for (size_t i = 0; i < c.links.size(); ++i) (*g.Links)["l" + std::to_string(i)] = c.links[i];
    graph::LoadReport report;
    ReportAllLoaded(g, &report);
    ArgoWorkflow w;
    std::vector<ArgoProblem> problems;
    BuildArgoWorkflow(g, report, {.workflow = "w"}, &w, &problems);
    for (const auto& p : problems) ADD_FAILURE() << p.line;
    if (w.tasks.size() != 2u) {
      ADD_FAILURE() << w.tasks.size() << " tasks";
      continue;
    }
    for (const auto& [task, want] :
         {std::pair{&w.tasks[0], &c.produce}, {&w.tasks[1], &c.consume}}) {
      EXPECT_EQ(EnvText(*task), want->env) << task->key;
      EXPECT_EQ(task->datacenter, want->datacenter) << task->key;
      EXPECT_EQ(task->dependencies, want->dependencies) << task->key;
    }
  }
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
       {{"computing \"Train Model\": data \"raw\" and data \"RAW\" both give PLEK_INPUT_RAW",
         false}}},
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
      // Mended faults of the refusals above.
      {"a record answered with 300",
       [&](graph::Graph*, graph::LoadReport* r) {
         computing_report(r, "fetch")->request->status = 300;
       },
       "",
       {{"computing \"fetch\"'s record was answered with status 300", true}}},
      {"the only computing component left out says only that",
       [&](graph::Graph* g, graph::LoadReport* r) {
         g->Computings.clear();
         g->Links->clear();
         std::erase_if(r->components, [](const graph::ComponentReport& c) {
           return c.kind == catalog::ResourceKind::kComputing && c.workflow_id != "fetch";
         });
         computing_report(r, "fetch")->outcome = graph::ComponentOutcome::kLeftOut;
       },
       "",
       {{"computing \"fetch\" was left out", true}}},
      {"two datacenters with one acronym place a task once",
       [](graph::Graph* g, graph::LoadReport*) {
         models::DatacenterModel dc;
         dc.ID = "gpu-dc-twin";
         dc.NEW.Acronym = "DC_GPU_1";
         g->Datacenters.push_back(dc);
         (*g->Links)["l7"] = {"gpu-dc-twin", "Train Model", true};
       },
       "",
       {}},
      {"the same data linked twice is one input",
       [](graph::Graph* g, graph::LoadReport*) {
         (*g->Links)["l2b"] = {"raw", "Train Model", false};
       },
       "",
       {}},
      // The load's bounds.
      {"components left out past the bound",
       [](graph::Graph*, graph::LoadReport* r) {
         r->components_error = "computing components past the first 2 left out";
       },
       "",
       {{"the load left components out (computing components past the first 2 left out)", true}}},
      {"links left out past the bound",
       [](graph::Graph*, graph::LoadReport* r) { r->links_error = "links past 64 MiB left out"; },
       "",
       {{"the load left links out (links past 64 MiB left out)", true}}},
      // Tags the engine acts on, wherever they land in a template, and those it leaves alone.
      {"a variable in the command",
       [](graph::Graph* g, graph::LoadReport*) {
         g->Computings[0].NEW.Command = "/{{workflow.name}}";
       },
       "",
       {{"computing \"fetch\": Command \"/{{workflow.name}}\" holds \"{{workflow.name}}\", a tag "
         "the engine would replace, evaluate or refuse (it has no escape)",
         false}}},
      {"an expression, a pod name, an input, spaces and an unclosed tag in the arguments",
       [](graph::Graph* g, graph::LoadReport*) {
         g->Computings[0].NEW.Arguments = {
             "n={{=1+1}}",         "{{pod.name}}", "{{inputs.parameters.x}}",
             "{{ workflow.uid }}", "{{item",       "{{{{tasks.a.ip}}"};
       },
       "",
       {{"Arguments entry \"n={{=1+1}}\" holds \"{{=1+1}}\"", false},
        {"Arguments entry \"{{pod.name}}\" holds \"{{pod.name}}\"", false},
        {"Arguments entry \"{{inputs.parameters.x}}\" holds", false},
        {"Arguments entry \"{{ workflow.uid }}\" holds \"{{ workflow.uid }}\"", false},
        {"Arguments entry \"{{item\" holds \"{{item\"", false},
        {"Arguments entry \"{{{{tasks.a.ip}}\" holds \"{{tasks.a.ip}}\"", false}}},
      {"texts the engine leaves alone",
       [](graph::Graph* g, graph::LoadReport*) {
         g->Computings[0].NEW.Arguments = {"{{.Name}}",
                                           "{{",
                                           "}}",
                                           "{{user.name}}",
                                           "{ {workflow.name}}",
                                           "{{ }}",
                                           "{{Workflow.name}}",
                                           "{{podname}}"};
         g->Computings[0].NEW.Environment = {"T={{ .Values.x }}"};
       },
       "",
       {}},
      {"tags in the image, the key and environment values",
       [](graph::Graph* g, graph::LoadReport* r) {
         g->Computings[2].NEW.Image = "img:{{workflow.parameters.tag}}";
         g->Computings[2].ID = "serve{{retries}}";
         (*g->Links)["l4"].Destination = "serve{{retries}}";
         ReportAllLoaded(*g, r);
         g->Computings[0].NEW.Environment = {"N={{node.name}}", "V={{lastRetry.exitCode}}"};
       },
       "",
       {{"computing \"fetch\": environment entry \"N={{node.name}}\" value \"{{node.name}}\" holds",
         false},
        {"computing \"fetch\": environment entry \"V={{lastRetry.exitCode}}\" value "
         "\"{{lastRetry.exitCode}}\" holds",
         false},
        {"computing \"serve{{retries}}\": the key \"serve{{retries}}\" holds \"{{retries}}\"",
         false},
        {"computing \"serve{{retries}}\": Image \"img:{{workflow.parameters.tag}}\" holds",
         false}}},
      {"tags in a location, a URL and an acronym, each said once",
       [](graph::Graph* g, graph::LoadReport*) {
         g->Datas[0].NEW.Location = "s3://{{workflow.namespace}}/raw";
         g->Storages[0].NEW.URL = "s3://b/{{=sprig.date()}}";
         g->Datacenters[0].NEW.Acronym = "DC{{steps.x.ip}}";
         (*g->Links)["l2b"] = {"raw", "serve", false};
       },
       "",
       {{"data \"raw\": Location \"s3://{{workflow.namespace}}/raw\" holds", false},
        {"storage \"models\": URL \"s3://b/{{=sprig.date()}}\" holds", false},
        {"datacenter \"gpu-dc\": Acronym \"DC{{steps.x.ip}}\" holds", false}}},
      // What Kubernetes refuses or takes otherwise than the catalog means.
      {"an image with blanks around it",
       [](graph::Graph* g, graph::LoadReport*) {
         g->Computings[0].NEW.Image = " registry.example.org/fetch:1";
         g->Computings[1].NEW.Image = "registry.example.org/train:2\n";
         g->Computings[2].NEW.Image = "registry.example.org/serve:3\xc2\xa0";
       },
       "",
       {{"computing \"fetch\": Image \" registry.example.org/fetch:1\" begins or ends with a "
         "blank: Kubernetes refuses the pod",
         false},
        {"computing \"Train Model\": Image \"registry.example.org/train:2\\n\" begins or ends",
         false},
        {"computing \"serve\": Image \"registry.example.org/serve:3\xc2\xa0\" begins or ends",
         false}}},
      {"a command with blanks",
       [](graph::Graph* g, graph::LoadReport*) {
         g->Computings[0].NEW.Command = "python3 -m app --verbose";
         g->Computings[1].NEW.Command = "/bin/run\t";
       },
       "",
       {{"computing \"fetch\": Command \"python3 -m app --verbose\" holds a blank: the engine "
         "runs no shell, so it would be one program's name; the words after the program belong "
         "in Arguments",
         false},
        {"computing \"Train Model\": Command \"/bin/run\\t\" holds a blank", false}}},
      {"environment names no cluster or not every cluster takes",
       [](graph::Graph* g, graph::LoadReport*) {
         g->Computings[0].NEW.Environment = {
             "A\x01"
             "B=1",
             "CAF\xc3\x89=1",
             "1ABC=1",
             "A B=1",
             "my.var-1=ok",
             "_X=ok"};
       },
       "",
       {{"environment entry \"A\\x01B=1\" has a name with a control byte: no cluster takes it",
         false},
        {"environment entry \"CAF\xc3\x89=1\" has a name with a byte outside ASCII: no cluster "
         "takes it",
         false},
        {"environment entry \"1ABC=1\" has a name that begins with a digit or holds a byte "
         "outside [-._a-zA-Z0-9]: clusters before Kubernetes 1.32 refuse it",
         false},
        {"environment entry \"A B=1\" has a name that begins with a digit", false}}},
      {"one environment name twice",
       [](graph::Graph* g, graph::LoadReport*) {
         g->Computings[0].NEW.Environment = {"DUP=1", "OK=1", "DUP=2", "OK=1"};
       },
       "",
       {{"computing \"fetch\": environment entry \"DUP=1\" and environment entry \"DUP=2\" both "
         "give DUP",
         false}}},
      {"an environment entry that an input or an output would shadow",
       [](graph::Graph* g, graph::LoadReport*) {
         g->Computings[1].NEW.Environment = {"PLEK_INPUT_RAW=mine", "PLEK_OUTPUT_MODELS=mine"};
       },
       "",
       {{"computing \"Train Model\": environment entry \"PLEK_INPUT_RAW=mine\" and data \"raw\" "
         "both give PLEK_INPUT_RAW",
         false},
        {"computing \"Train Model\": environment entry \"PLEK_OUTPUT_MODELS=mine\" and storage "
         "\"models\" both give PLEK_OUTPUT_MODELS",
         false}}},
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
    // A count that differs ends this case only.
    if (problems.size() != c.want.size()) {
      ADD_FAILURE() << problems.size() << " problems, want " << c.want.size() << ":\n" << all;
      continue;
    }
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_THAT(problems[i].line, HasSubstr(c.want[i].part)) << all;
      EXPECT_EQ(problems[i].said_by_load, c.want[i].said_by_load) << problems[i].line;
      EXPECT_EQ(problems[i].line.find('\n'), std::string::npos) << problems[i].line;
    }
  }
}

}  // namespace
}  // namespace plek::handoff
