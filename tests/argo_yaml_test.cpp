// The Argo manifest as YAML readers see it: texts that YAML 1.1 readers would take for booleans,
// numbers, nulls, aliases or comments read back as the same texts in yaml-cpp (YAML 1.2) and
// PyYAML (YAML 1.1, as Go's readers); the engine's naming rules, which its schema does not check;
// and the engine's own schema, pinned in tests/argo_schema, over the manifests.
#include "handoff/argo_yaml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "handoff/argo_workflow.h"
#include "support/argo_dag_order.h"
#include "support/argo_test_workflow.h"
#include "support/file_text.h"
#include "support/process.h"
#include "support/status_matchers.h"
#include "support/temp_dir.h"

namespace plek::handoff {
namespace {

using plek::testing::IsOk;
using Json = nlohmann::json;
using plek::testing::Process;
using plek::testing::ProcessOptions;
using plek::testing::ReadFile;
using plek::testing::WriteFile;
using testing::Computing;
using testing::EveryRowWorkflow;
using testing::ReportAllLoaded;

using plek::testing::kPython;  // With Debian's PyYAML.
constexpr char kNode[] = "/usr/bin/node";
const std::string kSchemaDir = PLEK_SOURCE_DIR "/tests/argo_schema";
const std::string kBundledManifest = PLEK_SOURCE_DIR "/examples/test-alpr.argo.yaml";

// Reads a YAML file with PyYAML's safe loader and writes it as JSON, non-ASCII escaped.
constexpr char kYamlToJson[] =
    "import json, sys, yaml\n"
    "doc = yaml.safe_load(open(sys.argv[1], encoding='utf-8'))\n"
    "json.dump(doc, open(sys.argv[2], 'w'))\n";

struct ProgramRun {
  int exit = -1;
  std::string out;
  std::string err;
};

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args) {
  ProcessOptions options;
  options.program = program;
  options.args = args;
  options.env = {"LC_ALL=C.UTF-8"};
  std::unique_ptr<Process> p;
  ProgramRun run;
  if (Status s = Process::Start(options, &p); !s.ok()) {
    run.err = s.message();
    return run;
  }
  if (!p->WaitForExit(std::chrono::seconds(60))) {
    run.err = program + " did not end";
    return run;
  }
  run.exit = plek::testing::ExitCode(*p);
  run.out = p->Stdout();
  run.err = p->Stderr();
  return run;
}

// The manifest at `yaml_path` as PyYAML reads it.
Json ReadWithPyYaml(const std::string& yaml_path) {
  const std::string json_path = yaml_path + ".json";
  const ProgramRun run = RunProgram(kPython, {"-c", kYamlToJson, yaml_path, json_path});
  EXPECT_EQ(run.exit, 0) << kPython
                         << " with PyYAML (scripts/setup.sh installs python3-yaml): " << run.err;
  return Json::parse(ReadFile(json_path).value_or(""), nullptr, /*allow_exceptions=*/false);
}

std::string Manifest(const ArgoWorkflow& w) {
  std::string yaml;
  const Status s = ArgoYaml(w, &yaml);
  EXPECT_THAT(s, IsOk());
  return yaml;
}

// Builds the workflow of `g` and expects no problem.
ArgoWorkflow Built(const graph::Graph& g, const std::string& name,
                   const std::string& node_label = "") {
  graph::LoadReport report;
  ReportAllLoaded(g, &report);
  ArgoWorkflow w;
  std::vector<ArgoProblem> problems;
  BuildArgoWorkflow(g, report, {.workflow = name, .settings = {.node_label = node_label}}, &w,
                    &problems);
  for (const auto& p : problems) ADD_FAILURE() << p.line;
  return w;
}

// True when `text` holds a blank: a Command with one is refused, as the engine runs no shell.
bool HasBlank(const std::string& text) {
  return text.find_first_of(" \t\n\r\v\f") != std::string::npos;
}

// The text as a container's command, args and env values must hold it: Kubernetes reads "$$" as
// "$" there (and "$(NAME)" as NAME's value).
std::string DollarsDoubled(const std::string& text) {
  std::string out;
  for (const char c : text) out += c == '$' ? "$$" : std::string(1, c);
  return out;
}

// One computing component `key` that reads data "d" and runs in datacenter "dc". The image has
// letters on both sides of the text, as Kubernetes refuses blanks around it; the command holds
// the text only when it has no blank.
void TextWorkflow(const std::string& text, graph::Graph* g) {
  models::ComputingModel c = Computing(text, "i" + text + "i");
  c.NEW.Command = HasBlank(text) ? "c" : "c" + text;
  c.NEW.Arguments = {text};
  c.NEW.Environment = {"V=" + text};
  g->Computings = {c};
  models::DataModel d;
  d.ID = "d";
  d.NEW.Location = text;
  g->Datas = {d};
  models::DatacenterModel dc;
  dc.ID = "dc";
  dc.NEW.Acronym = "a" + text;
  g->Datacenters = {dc};
  g->Links.emplace();
  (*g->Links)["in"] = {"d", text, false};
  (*g->Links)["at"] = {text, "dc", true};
}

struct Text {
  const char* name;
  std::string text;
  std::string want;  // As it reads back.
};

const std::vector<Text>& TextTable() {
  static const std::vector<Text> kTexts = {
      {"yes", "yes", "yes"},
      {"no", "no", "no"},
      {"on", "on", "on"},
      {"off", "off", "off"},
      {"true", "true", "true"},
      {"Y", "Y", "Y"},
      {"null", "null", "null"},
      {"tilde", "~", "~"},
      {"empty", "", ""},
      {"decimal", "0.75", "0.75"},
      {"octal", "010", "010"},
      {"hex", "0x1F", "0x1F"},
      {"exponent", "1e3", "1e3"},
      {"sexagesimal", "1:30", "1:30"},
      {"infinity", ".inf", ".inf"},
      {"date", "2001-12-14", "2001-12-14"},
      {"sequence", "- x", "- x"},
      {"comment", "#c", "#c"},
      {"mapping", "a: b", "a: b"},
      {"alias", "*x", "*x"},
      {"anchor", "&x", "&x"},
      {"tag", "!x", "!x"},
      {"directive", "%x", "%x"},
      {"reserved", "@x", "@x"},
      {"backquote", "`x", "`x"},
      {"flow", "{a: [b]}", "{a: [b]}"},
      {"quotes and backslash", "\"'\\", "\"'\\"},
      {"document marker", "---", "---"},
      {"spaces at both ends", "  x  ", "  x  "},
      {"tabs", "\tx\t", "\tx\t"},
      {"line breaks", "a\nb\r\nc\n", "a\nb\r\nc\n"},
      {"control bytes", std::string("\x01\x1b[0m\x7f", 6), std::string("\x01\x1b[0m\x7f", 6)},
      {"NUL", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"non-ASCII", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x9a\x97",
       "caf\xc3\xa9 \xe2\x82\xac "
       "\xf0\x9f\x9a\x97"},
      {"YAML 1.1 line breaks",
       "a\xc2\x85"
       "b\xe2\x80\xa8"
       "c\xe2\x80\xa9",
       "a\xc2\x85"
       "b\xe2\x80\xa8"
       "c\xe2\x80\xa9"},
      {"byte order mark", "\xef\xbb\xbfx", "\xef\xbb\xbfx"},
      {"invalid UTF-8",
       "a\xff"
       "b\xc3",
       "a\xef\xbf\xbd"
       "b\xef\xbf\xbd"},
      {"encoded surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"dollars", "$(MODEL) cost=$$5 $", "$(MODEL) cost=$$5 $"},
      {"a Go template", "{{.Name}}", "{{.Name}}"},
      {"a lone opening", "{{", "{{"},
  };
  return kTexts;
}

// Where each text of TextWorkflow lands, with what is put before and after it there.
struct Slot {
  const char* name;
  const char* prefix;
  const char* suffix;
  bool expanded;                           // By Kubernetes: every "$" is written "$$".
  bool (*holds)(const std::string& text);  // Null: every text.
  std::function<const Json&(const Json&)> json;
  std::function<YAML::Node(const YAML::Node&)> yaml;

  // What a text that reads back as `text` is here.
  std::string Want(const std::string& text) const {
    const std::string placed = prefix + text + suffix;
    return expanded ? DollarsDoubled(placed) : placed;
  }
};

const std::vector<Slot>& Slots() {
  static const std::vector<Slot> kSlots = {
      {"workflow annotation", "", "", false, nullptr,
       [](const Json& d) -> const Json& {
         return d["metadata"]["annotations"]["plek-scheduler/workflow"];
       },
       [](const YAML::Node& d) { return d["metadata"]["annotations"]["plek-scheduler/workflow"]; }},
      {"component annotation", "", "", false, nullptr,
       [](const Json& d) -> const Json& {
         return d["spec"]["templates"][1]["metadata"]["annotations"]["plek-scheduler/component"];
       },
       [](const YAML::Node& d) {
         return d["spec"]["templates"][1]["metadata"]["annotations"]["plek-scheduler/component"];
       }},
      {"datacenter annotation", "a", "", false, nullptr,
       [](const Json& d) -> const Json& {
         return d["spec"]["templates"][1]["metadata"]["annotations"]["plek-scheduler/datacenter"];
       },
       [](const YAML::Node& d) {
         return d["spec"]["templates"][1]["metadata"]["annotations"]["plek-scheduler/datacenter"];
       }},
      {"image", "i", "i", false, nullptr,
       [](const Json& d) -> const Json& { return d["spec"]["templates"][1]["container"]["image"]; },
       [](const YAML::Node& d) { return d["spec"]["templates"][1]["container"]["image"]; }},
      {"command", "c", "", true, [](const std::string& t) { return !HasBlank(t); },
       [](const Json& d) -> const Json& {
         return d["spec"]["templates"][1]["container"]["command"][0];
       },
       [](const YAML::Node& d) { return d["spec"]["templates"][1]["container"]["command"][0]; }},
      {"argument", "", "", true, nullptr,
       [](const Json& d) -> const Json& {
         return d["spec"]["templates"][1]["container"]["args"][0];
       },
       [](const YAML::Node& d) { return d["spec"]["templates"][1]["container"]["args"][0]; }},
      {"environment value", "", "", true, nullptr,
       [](const Json& d) -> const Json& {
         return d["spec"]["templates"][1]["container"]["env"][0]["value"];
       },
       [](const YAML::Node& d) {
         return d["spec"]["templates"][1]["container"]["env"][0]["value"];
       }},
      {"input location", "", "", true, nullptr,
       [](const Json& d) -> const Json& {
         return d["spec"]["templates"][1]["container"]["env"][1]["value"];
       },
       [](const YAML::Node& d) {
         return d["spec"]["templates"][1]["container"]["env"][1]["value"];
       }},
  };
  return kSlots;
}

TEST(ArgoYamlTest, TextsReadBackUnchanged) {
  plek::testing::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  for (const Text& t : TextTable()) {
    SCOPED_TRACE(t.name);
    graph::Graph g;
    TextWorkflow(t.text, &g);
    const std::string yaml = Manifest(Built(g, t.text));
    ASSERT_FALSE(yaml.empty());

    // yaml-cpp: each text a quoted scalar (tag "!"), which no reader resolves to another type.
    YAML::Node doc;
    try {
      doc = YAML::Load(yaml);
    } catch (const YAML::Exception& e) {
      FAIL() << "yaml-cpp cannot read it: " << e.what() << "\n" << yaml;
    }
    for (const Slot& s : Slots()) {
      if (s.holds != nullptr && !s.holds(t.text)) continue;
      const YAML::Node node = s.yaml(doc);
      ASSERT_TRUE(node.IsScalar()) << s.name << "\n" << yaml;
      EXPECT_EQ(node.Tag(), "!") << s.name << "\n" << yaml;
      EXPECT_EQ(node.as<std::string>(), s.Want(t.want)) << s.name << "\n" << yaml;
    }

    // PyYAML, a YAML 1.1 reader.
    const std::string path = dir.File("text.yaml");
    WriteFile(path, yaml);
    const Json read = ReadWithPyYaml(path);
    ASSERT_TRUE(read.is_object()) << yaml;
    for (const Slot& s : Slots()) {
      if (s.holds != nullptr && !s.holds(t.text)) continue;
      const Json& value = s.json(read);
      ASSERT_TRUE(value.is_string()) << s.name << ": " << value.dump() << "\n" << yaml;
      EXPECT_EQ(value.get<std::string>(), s.Want(t.want)) << s.name << "\n" << yaml;
    }
  }
}

TEST(ArgoYamlTest, EveryRowAsAYaml11ReaderSeesIt) {
  plek::testing::TempDir dir;
  graph::Graph g;
  graph::LoadReport report;
  EveryRowWorkflow(&g, &report);
  const std::string path = dir.File("every-row.yaml");
  WriteFile(path, Manifest(Built(g, "Nightly Training", "example.org/dc")));
  const Json want = Json::parse(R"({
    "apiVersion": "argoproj.io/v1alpha1",
    "kind": "Workflow",
    "metadata": {"generateName": "nightly-training-",
                 "labels": {"plek-scheduler/workflow": "Nightly-Training"},
                 "annotations": {"plek-scheduler/workflow": "Nightly Training",
                                 "workflows.argoproj.io/title": "Nightly Training"}},
    "spec": {
      "entrypoint": "main",
      "templates": [
        {"name": "main", "dag": {"tasks": [
          {"name": "fetch", "template": "fetch"},
          {"name": "train-model", "template": "train-model", "dependencies": ["fetch"]},
          {"name": "serve", "template": "serve", "dependencies": ["train-model"]}]}},
        {"name": "fetch",
         "metadata": {"annotations": {"plek-scheduler/component": "fetch"}},
         "container": {
           "name": "main", "image": "registry.example.org/fetch:1", "command": ["/fetch"],
           "args": ["--all", "0.75"],
           "env": [{"name": "MODE", "value": "full"}, {"name": "EMPTY", "value": ""},
                   {"name": "URL", "value": "a=b"},
                   {"name": "PLEK_OUTPUT_RAW", "value": "s3://bucket/raw/"}],
           "ports": [{"containerPort": 8080, "protocol": "TCP"},
                     {"containerPort": 8081, "protocol": "TCP"},
                     {"containerPort": 53, "protocol": "UDP"},
                     {"containerPort": 9, "protocol": "SCTP"}]}},
        {"name": "train-model",
         "metadata": {"annotations": {"plek-scheduler/component": "Train Model",
                                      "plek-scheduler/datacenter": "DC_GPU_1"}},
         "nodeSelector": {"example.org/dc": "DC_GPU_1"},
         "container": {
           "name": "main", "image": "registry.example.org/train:2",
           "env": [{"name": "PLEK_INPUT_RAW", "value": "s3://bucket/raw/"},
                   {"name": "PLEK_OUTPUT_MODELS", "value": "s3://bucket/models/"}],
           "resources": {"requests": {"cpu": "8", "memory": "16384Mi"},
                         "limits": {"nvidia.com/gpu": "2"}}}},
        {"name": "serve",
         "metadata": {"annotations": {"plek-scheduler/component": "serve"}},
         "container": {"name": "main", "image": "registry.example.org/serve:3",
                       "env": [{"name": "PLEK_INPUT_MODELS", "value": "s3://bucket/models/"}],
                       "resources": {"requests": {"cpu": "1"}}}}
      ]}})");
  const Json read = ReadWithPyYaml(path);
  EXPECT_EQ(read, want) << "read:\n" << read.dump(2) << "\nwant:\n" << want.dump(2);
}

// The hand-off settings and the resources, each where the engine and Kubernetes read them.
TEST(ArgoYamlTest, SettingsAndResources) {
  const struct {
    const char* name;
    ArgoSettings settings;
    uint32_t cpus, ram_mb, gpus;
    Json metadata;   // Without the annotations.
    Json spec;       // Only what is not the templates.
    Json resources;  // null for none.
  } kCases[] = {
      {"the defaults",
       {},
       0,
       0,
       0,
       Json::parse(R"({"generateName": "w-", "labels": {"plek-scheduler/workflow": "w"}})"),
       Json::parse(R"({"entrypoint": "main"})"),
       nullptr},
      {"every setting",
       {.node_label = "",
        .service_account = "runner",
        .kube_namespace = "ml",
        .name = "w-nightly",
        .gpu_resource = "amd.com/gpu"},
       0,
       0,
       1,
       Json::parse(R"({"name": "w-nightly", "namespace": "ml",
                       "labels": {"plek-scheduler/workflow": "w"}})"),
       Json::parse(R"({"entrypoint": "main", "serviceAccountName": "runner"})"),
       Json::parse(R"({"limits": {"amd.com/gpu": "1"}})")},
      {"only CPUs", {}, 2, 0, 0, nullptr, nullptr, Json::parse(R"({"requests": {"cpu": "2"}})")},
      {"only memory",
       {},
       0,
       512,
       0,
       nullptr,
       nullptr,
       Json::parse(R"({"requests": {"memory": "512Mi"}})")},
      {"only GPUs, the default resource",
       {},
       0,
       0,
       3,
       nullptr,
       nullptr,
       Json::parse(R"({"limits": {"nvidia.com/gpu": "3"}})")},
      {"all three",
       {},
       1,
       64,
       1,
       nullptr,
       nullptr,
       Json::parse(R"({"requests": {"cpu": "1", "memory": "64Mi"},
                       "limits": {"nvidia.com/gpu": "1"}})")},
  };
  plek::testing::TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    graph::Graph g;
    models::ComputingModel r = Computing("run", "i");
    r.NEW.ExecutionRequirements.CPUs = c.cpus;
    r.NEW.ExecutionRequirements.RAM = c.ram_mb;
    r.NEW.ExecutionRequirements.GPUs = c.gpus;
    g.Computings = {r};
    graph::LoadReport report;
    ReportAllLoaded(g, &report);
    ArgoWorkflow w;
    std::vector<ArgoProblem> problems;
    BuildArgoWorkflow(g, report, {.workflow = "w", .settings = c.settings}, &w, &problems);
    for (const auto& p : problems) ADD_FAILURE() << p.line;
    const std::string path = dir.File("settings.yaml");
    WriteFile(path, Manifest(w));
    Json read = ReadWithPyYaml(path);
    if (!read.is_object()) {
      ADD_FAILURE() << "no manifest";
      continue;
    }
    if (!c.metadata.is_null()) {
      Json metadata = read["metadata"];
      metadata.erase("annotations");
      EXPECT_EQ(metadata, c.metadata) << metadata.dump();
    }
    if (!c.spec.is_null()) {
      Json spec = read["spec"];
      spec.erase("templates");
      EXPECT_EQ(spec, c.spec) << spec.dump();
    }
    const Json container = read["spec"]["templates"][1]["container"];
    if (c.resources.is_null()) {
      EXPECT_FALSE(container.contains("resources")) << container.dump();
    } else {
      EXPECT_EQ(container.value("resources", Json()), c.resources) << container.dump();
    }
  }
}

// Every text scalar under `node`, depth first.
void Texts(const YAML::Node& node, std::vector<std::string>* out) {
  if (node.IsScalar()) out->push_back(node.as<std::string>());
  if (node.IsSequence()) {
    for (const auto& item : node) Texts(item, out);
  }
  if (node.IsMap()) {
    for (const auto& item : node) {
      Texts(item.first, out);
      Texts(item.second, out);
    }
  }
}

// True when every run of "$" in `text` is of even length, so that Kubernetes' expansion gives
// back the text with each pair as one "$" and expands no "$(NAME)".
bool DollarsPaired(const std::string& text) {
  size_t run = 0;
  for (const char c : text + " ") {
    if (c == '$') {
      ++run;
    } else if (run % 2 != 0) {
      return false;
    } else {
      run = 0;
    }
  }
  return true;
}

// What the engine and Kubernetes check or do beyond the schema, in our words:
// - the engine reads a dependency as a name in an expression: a task name that begins with a
//   digit is read as a number (and refused at submission when the task has dependencies), and one
//   that is a word of the language ("in", "not", "nil", "split" ...) as that word;
// - the engine replaces "{{=...}}" and the "{{...}}" of its own variables in every text of a
//   template, and refuses a variable it cannot resolve; no text of ours may hold one;
// - Kubernetes expands "$(NAME)" and folds "$$" in a container's command, args and env values;
//   every "$" there must come doubled;
// - Kubernetes keeps the last of two env entries with one name, takes only names of
//   [-._a-zA-Z0-9] not beginning with a digit on every version, refuses an image with blanks
//   around it, and runs a command as one program name, never through a shell;
// - a fixed workflow name is at most 63 bytes (the engine puts it in a label), and label values
//   are label values.
void ExpectEngineTextRules(const YAML::Node& doc) {
  const std::regex tag(
      R"(\{\{(=|[ \t]*(item|retries|(workflow|inputs|outputs|steps|tasks|pod|node|lastRetry)\.)))");
  const std::regex env_name("[-._a-zA-Z][-._a-zA-Z0-9]*");
  const std::regex label_value("([A-Za-z0-9]([-A-Za-z0-9_.]{0,61}[A-Za-z0-9])?)?");
  const std::set<std::string> words = {"in",      "not",      "and", "or", "true", "false", "nil",
                                       "matches", "contains", "let", "if", "else", "split"};
  for (const auto& t : doc["spec"]["templates"]) {
    std::vector<std::string> texts;
    Texts(t, &texts);
    for (const auto& text : texts) EXPECT_FALSE(std::regex_search(text, tag)) << "tag in " << text;
    if (t["dag"]) {
      for (const auto& task : t["dag"]["tasks"]) {
        const std::string name = task["name"].as<std::string>();
        EXPECT_FALSE(name[0] >= '0' && name[0] <= '9') << "task " << name;
        EXPECT_FALSE(words.contains(name)) << "task " << name;
      }
    }
    const YAML::Node container = t["container"];
    if (!container) continue;
    const std::string image = container["image"].as<std::string>();
    EXPECT_TRUE(!image.empty() && !HasBlank(image.substr(0, 1)) &&
                !HasBlank(image.substr(image.size() - 1)))
        << "image " << image;
    std::vector<std::string> expanded;
    if (container["command"]) {
      for (const auto& c : container["command"]) {
        expanded.push_back(c.as<std::string>());
        EXPECT_FALSE(HasBlank(c.as<std::string>())) << "command " << c.as<std::string>();
      }
    }
    if (container["args"]) {
      for (const auto& a : container["args"]) expanded.push_back(a.as<std::string>());
    }
    std::set<std::string> names;
    if (container["env"]) {
      for (const auto& e : container["env"]) {
        const std::string name = e["name"].as<std::string>();
        EXPECT_TRUE(std::regex_match(name, env_name)) << "env " << name;
        EXPECT_TRUE(names.insert(name).second) << "two env entries " << name;
        expanded.push_back(e["value"].as<std::string>());
      }
    }
    for (const auto& text : expanded) EXPECT_TRUE(DollarsPaired(text)) << "lone $ in " << text;
  }
  const YAML::Node metadata = doc["metadata"];
  if (metadata["name"]) {
    EXPECT_LE(metadata["name"].as<std::string>().size(), 63u);
  }
  for (const auto& label : metadata["labels"]) {
    EXPECT_TRUE(std::regex_match(label.second.as<std::string>(), label_value))
        << "label " << label.second.as<std::string>();
  }
}

// The rules the engine checks beyond its schema: templates and the tasks of the DAG named by
// unique DNS-1123 labels, the entrypoint and every task naming a template, dependencies naming
// tasks of the same DAG, and no cycle among them; and ExpectEngineTextRules.
void ExpectEngineNamingRules(const std::string& what, const YAML::Node& doc) {
  SCOPED_TRACE(what);
  ExpectEngineTextRules(doc);
  const std::regex label("[a-z0-9]([-a-z0-9]{0,61}[a-z0-9])?");
  const YAML::Node templates = doc["spec"]["templates"];
  ASSERT_TRUE(templates.IsSequence());
  std::set<std::string> template_names;
  for (const auto& t : templates) {
    const std::string name = t["name"].as<std::string>();
    EXPECT_TRUE(std::regex_match(name, label)) << "template " << name;
    EXPECT_TRUE(template_names.insert(name).second) << "two templates " << name;
  }
  const std::string generate = doc["metadata"]["generateName"].as<std::string>();
  ASSERT_FALSE(generate.empty());
  EXPECT_EQ(generate.back(), '-');
  EXPECT_TRUE(std::regex_match(generate.substr(0, generate.size() - 1), label)) << generate;
  EXPECT_LE(generate.size() + 5, 63u) << generate;

  const std::string entry = doc["spec"]["entrypoint"].as<std::string>();
  EXPECT_TRUE(template_names.contains(entry)) << "entrypoint " << entry;
  for (const auto& t : templates) {
    if (!t["dag"]) continue;
    std::map<std::string, std::vector<std::string>> deps;
    for (const auto& task : t["dag"]["tasks"]) {
      const std::string name = task["name"].as<std::string>();
      EXPECT_TRUE(std::regex_match(name, label)) << "task " << name;
      EXPECT_TRUE(template_names.contains(task["template"].as<std::string>())) << "task " << name;
      EXPECT_TRUE(deps.emplace(name, std::vector<std::string>()).second) << "two tasks " << name;
      if (task["dependencies"]) deps[name] = task["dependencies"].as<std::vector<std::string>>();
    }
    // Kahn's order: every task gets a place only when there is no cycle.
    std::map<std::string, size_t> waiting;
    for (const auto& [name, list] : deps) {
      for (const auto& d : list) EXPECT_TRUE(deps.contains(d)) << name << " waits for " << d;
      waiting[name] = list.size();
    }
    size_t placed = 0;
    for (bool progress = true; progress;) {
      progress = false;
      for (auto& [name, count] : waiting) {
        if (count != 0) continue;
        count = SIZE_MAX;
        ++placed;
        progress = true;
        for (const auto& [other, list] : deps) {
          for (const auto& d : list) {
            if (d == name && waiting[other] != SIZE_MAX) --waiting[other];
          }
        }
      }
    }
    EXPECT_EQ(placed, deps.size()) << "the dependencies form a cycle";
  }
}

TEST(ArgoYamlTest, ManifestsFollowTheEngineNamingRules) {
  std::vector<std::pair<std::string, std::string>> manifests;
  {
    graph::Graph g;
    graph::LoadReport report;
    EveryRowWorkflow(&g, &report);
    manifests.emplace_back("every row", Manifest(Built(g, "Nightly Training", "example.org/dc")));
  }
  {
    graph::Graph g;
    const std::string long_key(80, 'K');
    g.Computings = {
        Computing("main", "i"),         Computing("Main", "i"),    Computing("a b", "i"),
        Computing("a_b", "i"),          Computing("__", "i"),      Computing(long_key, "i"),
        Computing(long_key + "x", "i"), Computing("1-fetch", "i"), Computing("in", "i"),
        Computing("Split", "i"),        Computing("t-in", "i")};
    g.Links.emplace();
    (*g.Links)["l1"] = {"main", "Main", false};
    (*g.Links)["l2"] = {"Main", "a b", false};
    (*g.Links)["l3"] = {long_key, long_key + "x", false};
    (*g.Links)["l4"] = {"1-fetch", "in", false};
    (*g.Links)["l5"] = {"in", "Split", false};
    (*g.Links)["l6"] = {"Split", "t-in", false};
    manifests.emplace_back("keys that meet", Manifest(Built(g, std::string(90, 'W') + "!")));
  }
  for (const Text& t : TextTable()) {
    graph::Graph g;
    TextWorkflow(t.text, &g);
    manifests.emplace_back(std::string("text ") + t.name, Manifest(Built(g, t.text)));
  }
  manifests.emplace_back("the bundled workflow", ReadFile(kBundledManifest).value_or(""));
  for (const auto& [what, yaml] : manifests) {
    ASSERT_FALSE(yaml.empty()) << what;
    YAML::Node doc;
    try {
      doc = YAML::Load(yaml);
    } catch (const YAML::Exception& e) {
      FAIL() << what << ": " << e.what();
    }
    ExpectEngineNamingRules(what, doc);
  }
}

// 1,000 tasks made of 20 records, in 10 layers of 100: each task after the first layer waits for
// three of the layer before, and layer 5 also reads the store that layer 4 writes. `*ordered`
// gets every pair of tasks that must run in that order.
void LayeredWorkflow(graph::Graph* g, std::vector<std::pair<std::string, std::string>>* ordered) {
  constexpr size_t kLayer = 100;
  constexpr size_t kTasks = 1000;
  std::vector<models::ComputingModel> records;
  for (size_t r = 0; r < 20; ++r) {
    models::ComputingModel& m = records.emplace_back(
        Computing("record-" + std::to_string(r), "registry.example.org/step-" + std::to_string(r)));
    m.NEW.Command = "/step";
    m.NEW.Arguments = {"--stage", std::to_string(r)};
    m.NEW.ExecutionRequirements.CPUs = 1 + static_cast<uint32_t>(r % 4);
  }
  const auto key = [](size_t i) { return "t-" + std::to_string(i); };
  g->Links.emplace();
  const auto link = [&](const std::string& from, const std::string& to) {
    (*g->Links)["l" + std::to_string(g->Links->size())] = {from, to, false};
  };
  models::StorageModel store;
  store.ID = "mid";
  store.NEW.URL = "s3://bucket/mid/";
  g->Storages = {store};
  for (size_t i = 0; i < kTasks; ++i) {
    models::ComputingModel t = records[(i * 7) % records.size()];
    t.ID = key(i);
    g->Computings.push_back(std::move(t));
    const size_t layer = i / kLayer;
    if (layer > 0) {
      for (size_t k = 0; k < 3; ++k) {
        const std::string from = key((layer - 1) * kLayer + (i * 13 + k * 41) % kLayer);
        link(from, key(i));
        ordered->emplace_back(from, key(i));
      }
    }
    if (layer == 4) link(key(i), "mid");
    if (layer == 5) {
      link("mid", key(i));
      for (size_t w = 4 * kLayer; w < 5 * kLayer; ++w) ordered->emplace_back(key(w), key(i));
    }
  }
}

// The DAG templates of a manifest as read back.
testing::DagView DagsOf(const YAML::Node& doc) {
  testing::DagView view;
  view.entrypoint = doc["spec"]["entrypoint"].as<std::string>();
  for (const auto& t : doc["spec"]["templates"]) {
    if (!t["dag"]) continue;
    auto& tasks = view.dags[t["name"].as<std::string>()];
    for (const auto& task : t["dag"]["tasks"]) {
      testing::DagTaskView& v = tasks.emplace_back();
      v.name = task["name"].as<std::string>();
      v.template_name = task["template"].as<std::string>();
      if (task["dependencies"]) {
        v.dependencies = task["dependencies"].as<std::vector<std::string>>();
      }
    }
  }
  return view;
}

TEST(ArgoYamlTest, ThePinnedSchemaAcceptsTheManifests) {
  // The test command sets PLEK_REQUIRE_ARGO_SCHEMA so that a failed install cannot pass as a skip.
  const bool required = std::getenv("PLEK_REQUIRE_ARGO_SCHEMA") != nullptr;
  if (::access(kNode, X_OK) != 0) {
    if (required) FAIL() << "no " << kNode << ": the Argo schema check needs node";
    GTEST_SKIP() << "no " << kNode << ": the Argo schema check needs node";
  }
  if (::access((kSchemaDir + "/node_modules/@kubernetes-models/argo-workflows").c_str(), F_OK) !=
      0) {
    const std::string why = "the pinned Argo schema is not installed in " + kSchemaDir +
                            "/node_modules: run scripts/setup.sh (npm ci) where npm can reach "
                            "its registry";
    if (required) FAIL() << why;
    GTEST_SKIP() << why;
  }
  plek::testing::TempDir dir;
  std::vector<std::string> files;
  // The checker reads the YAML as the tool prints it.
  auto add = [&](const std::string& name, const std::string& yaml) {
    const std::string path = dir.File(name + ".yaml");
    WriteFile(path, yaml);
    files.push_back(path);
  };
  add("bundled", ReadFile(kBundledManifest).value_or(""));
  {
    graph::Graph g;
    graph::LoadReport report;
    EveryRowWorkflow(&g, &report);
    add("every-row", Manifest(Built(g, "Nightly Training", "example.org/dc")));
    ArgoWorkflow w;
    std::vector<ArgoProblem> problems;
    BuildArgoWorkflow(g, report,
                      {.workflow = "Nightly Training",
                       .settings = {.node_label = "example.org/dc",
                                    .service_account = "runner",
                                    .kube_namespace = "ml",
                                    .name = "nightly.training",
                                    .gpu_resource = "amd.com/gpu"}},
                      &w, &problems);
    for (const auto& p : problems) ADD_FAILURE() << p.line;
    add("every-setting", Manifest(w));
  }
  for (size_t i = 0; i < TextTable().size(); ++i) {
    graph::Graph g;
    TextWorkflow(TextTable()[i].text, &g);
    add("text-" + std::to_string(i), Manifest(Built(g, TextTable()[i].text)));
  }
  {
    graph::Graph g;
    std::vector<std::pair<std::string, std::string>> ordered;
    LayeredWorkflow(&g, &ordered);
    add("layered", Manifest(Built(g, "layered")));
  }
  std::vector<std::string> args = {kSchemaDir + "/validate.mjs"};
  args.insert(args.end(), files.begin(), files.end());
  const ProgramRun run = RunProgram(kNode, args);
  EXPECT_EQ(run.exit, 0) << run.out << run.err;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), std::ssize(files)) << run.out;

  // The check can fail: a port given as text is refused, in JSON and in YAML.
  Json doc = ReadWithPyYaml(files[0]);
  ASSERT_TRUE(doc.is_object());
  doc["spec"]["templates"][1]["container"]["ports"][0]["containerPort"] = "8080";
  const std::string bad_json = dir.File("bad.json");
  WriteFile(bad_json, doc.dump());
  std::string bad_text = ReadFile(files[0]).value_or("");
  const std::string port = "containerPort: 8080";
  ASSERT_NE(bad_text.find(port), std::string::npos);
  bad_text.replace(bad_text.find(port), port.size(), "containerPort: \"8080\"");
  const std::string bad_yaml = dir.File("bad.yaml");
  WriteFile(bad_yaml, bad_text);
  for (const auto& bad : {bad_json, bad_yaml}) {
    const ProgramRun refused = RunProgram(kNode, {kSchemaDir + "/validate.mjs", bad});
    EXPECT_EQ(refused.exit, 1) << bad << ": " << refused.out << refused.err;
    EXPECT_THAT(refused.out, ::testing::HasSubstr("containerPort must be integer")) << bad;
  }

  // Nor does the schema take the layered workflow laid out as if the engine had no limits.
  {
    graph::Graph g;
    std::vector<std::pair<std::string, std::string>> ordered;
    LayeredWorkflow(&g, &ordered);
    graph::LoadReport report;
    ReportAllLoaded(g, &report);
    ArgoWorkflow w;
    std::vector<ArgoProblem> problems;
    BuildArgoWorkflow(
        g, report,
        {.workflow = "layered", .limits = {.max_templates = 100000, .max_dag_tasks = 100000}}, &w,
        &problems);
    ASSERT_TRUE(problems.empty()) << problems.front().line;
    add("unlimited", Manifest(w));
    const ProgramRun flat = RunProgram(kNode, {kSchemaDir + "/validate.mjs", files.back()});
    EXPECT_EQ(flat.exit, 1) << flat.out << flat.err;
    EXPECT_THAT(flat.out, ::testing::HasSubstr("must NOT have more than 200 items"));
  }
}

TEST(ArgoYamlTest, ALargeWorkflowFitsTheEngineAndKeepsEveryWait) {
  graph::Graph g;
  std::vector<std::pair<std::string, std::string>> ordered;
  LayeredWorkflow(&g, &ordered);
  const std::string yaml = Manifest(Built(g, "layered"));
  EXPECT_LE(yaml.size(), kMaxObjectBytes) << "the manifest as printed";
  plek::testing::TempDir dir;
  const std::string path = dir.File("layered.yaml");
  WriteFile(path, yaml);
  const Json json = ReadWithPyYaml(path);
  ASSERT_TRUE(json.is_object());
  EXPECT_LE(json.dump().size(), kMaxObjectBytes) << "the object as the API server keeps it";

  const YAML::Node doc = YAML::Load(yaml);
  ExpectEngineNamingRules("layered", doc);
  EXPECT_LE(doc["spec"]["templates"].size(), kMaxTemplates);
  const testing::DagView view = DagsOf(doc);
  for (const auto& [name, tasks] : view.dags) EXPECT_LE(tasks.size(), kMaxDagTasks) << name;
  const testing::LeafChains leaves = view.Leaves();
  ASSERT_EQ(leaves.size(), g.Computings.size()) << "every task once";
  size_t unordered = 0;
  for (const auto& [first, then] : ordered) {
    const std::string why = view.WhyUnordered(leaves, first, then);
    if (!why.empty() && ++unordered <= 5) ADD_FAILURE() << why;
  }
  EXPECT_EQ(unordered, 0u) << "of " << ordered.size() << " ordered pairs";
  // Each leaf runs a container template that holds its record's image.
  std::map<std::string, std::string> image_of;
  for (const auto& t : doc["spec"]["templates"]) {
    if (t["container"])
      image_of[t["name"].as<std::string>()] = t["container"]["image"].as<std::string>();
  }
  for (const auto& [dag, tasks] : view.dags) {
    for (const auto& t : tasks) {
      if (view.dags.contains(t.template_name)) continue;
      const size_t i = std::stoul(t.name.substr(2));
      EXPECT_EQ(image_of[t.template_name],
                "registry.example.org/step-" + std::to_string((i * 7) % 20))
          << t.name;
    }
  }
}

}  // namespace
}  // namespace plek::handoff
