// plek-inspect --format argo against the sample catalog: the manifest of the bundled workflow is
// examples/test-alpr.argo.yaml (and docs/argo-mapping.md's copy), byte for byte; --node-label;
// each refusal, with nothing on standard output, exit status 3 and one line per problem on
// standard error; and workflows past the engine's limits, laid out in groups or refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <functional>
#include <string>

#include "support/argo_dag_order.h"
#include "support/e2e_case.h"

namespace plek::e2e {
namespace {

using ::testing::HasSubstr;

// Each test starts the built inspector as a child process through Inspect, waits for it to end,
// and judges its exit status, standard output and standard error. What the catalog serves is
// changed before a run by setting rules on the fixture's server, most often by replacing the
// workspace list with kProbeList or a generated one. Printed manifests are parsed as YAML and
// checked by position: template 0 is the entrypoint DAG and the containers follow it. Refusals go
// through InspectLines, which strips the program prefix so that the expected texts can be plain
// substrings. Rules stay on the server until cleared, so a table of cases that share one fixture
// has to reset them itself.
const std::string kExample = PLEK_SOURCE_DIR "/examples/test-alpr.argo.yaml";

// The inspector's own lines on standard error, without the start-up lines.
std::vector<std::string> InspectLines(const std::string& err) {
  std::vector<std::string> lines;
  for (const auto& line : SplitLines(err)) {
    // Lines without the program's prefix are dropped here, so a test that needs to see those has
    // to look at Stderr() itself.
    if (!line.starts_with("plek-inspect: ")) continue;
    // 14 is the length of "plek-inspect: ", the prefix just matched; change the two together.
    const std::string text = line.substr(14);
    // These texts depend on which config files the machine has, so counting them would make the
    // exact line counts below vary from one machine to another.
    if (text.starts_with("No config file found") || text.starts_with("Config file found") ||
        text.starts_with("Local config file found")) {
      continue;
    }
    lines.push_back(text);
  }
  return lines;
}

class ArgoTest : public E2eTest {
 protected:
  // Runs the inspector to its end with the argo format and `args` after it. Without `url` the
  // program talks to the fixture's server; a given `url` replaces that. The result is null when
  // the program could not start or ran past the time bound, and the failure is then already
  // recorded, so callers assert on the pointer before using it.
  std::unique_ptr<Process> Inspect(const std::vector<std::string>& args,
                                   std::optional<std::string> url = std::nullopt) {
    auto options = Options(kInspect, Env({}, url));
    options.args = {"--format", "argo"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    return RunToExit(options);
  }
};

TEST_F(ArgoTest, TheBundledWorkflowIsTheExampleManifest) {
  auto run = Inspect({});
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(ExitCode(*run), 0) << run->Stderr();
  EXPECT_THAT(InspectLines(run->Stderr()), ::testing::IsEmpty());
  // The expected text is read from the source tree at run time, so a new manifest takes effect
  // without a rebuild.
  const auto example = ReadFile(kExample);
  ASSERT_TRUE(example.has_value()) << kExample;
  EXPECT_EQ(run->Stdout(), *example)
      << "examples/test-alpr.argo.yaml is not what plek-inspect --format argo prints; if the "
         "change is meant, write the new manifest there";
  const auto mapping = ReadFile(PLEK_SOURCE_DIR "/docs/argo-mapping.md");
  ASSERT_TRUE(mapping.has_value()) << "docs/argo-mapping.md";
  // The closing fence is appended directly to the file's text, so the match also needs the
  // manifest to end with a newline where the document's fence stands on a line of its own.
  EXPECT_THAT(*mapping, HasSubstr("```yaml\n" + *example + "```\n"))
      << "docs/argo-mapping.md's copy of examples/test-alpr.argo.yaml differs from the file";

  const YAML::Node doc = YAML::Load(run->Stdout());
  // The templates are addressed by index here and in the tests below: 0 is the DAG, 1 is detect
  // and 2 is ocr. A change in the printed order breaks these lookups even if the manifest still
  // means the same.
  const YAML::Node tasks = doc["spec"]["templates"][0]["dag"]["tasks"];
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0]["name"].as<std::string>(), "detect");
  // A missing key gives an undefined node, which converts to false, so this checks that the key is
  // absent altogether.
  EXPECT_FALSE(tasks[0]["dependencies"]);
  EXPECT_EQ(tasks[1]["name"].as<std::string>(), "ocr");
  EXPECT_EQ(tasks[1]["dependencies"].as<std::vector<std::string>>(),
            std::vector<std::string>{"detect"});
  // The workflow's own "gpus": 2 over the catalog's 1.
  EXPECT_EQ(doc["spec"]["templates"][1]["container"]["resources"]["limits"]["nvidia.com/gpu"]
                .as<std::string>(),
            "2");
}

TEST_F(ArgoTest, NodeLabelSelectsTheDatacenter) {
  auto run = Inspect({"--node-label", "topology.example.org/site"});
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(ExitCode(*run), 0) << run->Stderr();
  const YAML::Node doc = YAML::Load(run->Stdout());
  const YAML::Node detect = doc["spec"]["templates"][1];
  EXPECT_EQ(detect["nodeSelector"]["topology.example.org/site"].as<std::string>(), "DC_PAR_1");
  EXPECT_EQ(detect["metadata"]["annotations"]["plek-scheduler/datacenter"].as<std::string>(),
            "DC_PAR_1");
  // The label must not spread to a task without a datacenter: a selector on ocr would restrict
  // where its pod can run.
  EXPECT_FALSE(doc["spec"]["templates"][2]["nodeSelector"]) << "ocr is placed nowhere";
}

// The delimiter "list" is needed because the JSON contains `$(HOME)"`, whose `)"` would end a
// plain raw string. The reference ids are those of the sample catalog's ocr (…e901), detect
// (…e902) and storage (…ec01) records, so these workflows resolve against the real sample data. A
// member given next to a referenceID, such as the empty image in "entries", stands in for the
// catalog's value.
constexpr char kProbeList[] = R"list({"Workflows":{
  "skips":{"computing":{"a":{"referenceID":"6153a0c1e4b0a7d2f1c3e901"},"bare":{"name":"x"}}},
  "cycle":{"computing":{"a":{"referenceID":"6153a0c1e4b0a7d2f1c3e901"},
                        "b":{"referenceID":"6153a0c1e4b0a7d2f1c3e902"}},
           "storage":{"s":{"referenceID":"6153a0c1e4b0a7d2f1c3ec01"}},
           "link":{"l1":{"source":"a","destination":"b"},"l2":{"source":"b","destination":"s"},
                   "l3":{"source":"s","destination":"a"}}},
  "entries":{"computing":{"a":{"referenceID":"6153a0c1e4b0a7d2f1c3e901","image":"",
             "environment":["=1","OK=1"],"ports":["70000","80/icmp","80/udp"]}}},
  "empty":{"MxgraphXML":""},
  "texts":{"computing":{"a":{"referenceID":"6153a0c1e4b0a7d2f1c3e901","image":" img",
             "command":"python3 -m app","arguments":["{{=1+1}}","{{.Name}}"],
             "environment":["DUP=1","DUP=2","1X=1"]}}},
  "wired":{"computing":{"1-produce":{"referenceID":"6153a0c1e4b0a7d2f1c3e901","environment":[]},
                        "in":{"referenceID":"6153a0c1e4b0a7d2f1c3e902",
                              "arguments":["cost=$5 $(HOME)"],"environment":[]}},
           "storage":{"store":{"referenceID":"6153a0c1e4b0a7d2f1c3ec01"}},
           "link":{"l1":{"source":"1-produce","destination":"store"},
                   "l2":{"source":"store","destination":"in"}}},
  "broken":{"MxgraphXML":"%zz","computing":{"a":{"referenceID":"6153a0c1e4b0a7d2f1c3e901"}}}
}})list";

// How the catalog answers the request of one record.
enum class Answer { kAsIs, kDrop, kNotFound, kMisfit };

// Runs a table of inputs that must each end in status 3. The first three cases keep the bundled
// workflow and spoil the answer for one record; the others keep the catalog's records and select a
// faulty workflow from kProbeList.
TEST_F(ArgoTest, Refusals) {
  catalog_server::Rule drop;
  drop.fault = catalog_server::Fault::kDrop;
  static const struct {
    const char* name;
    const char* workflow;  // Empty: the bundled one.
    // Null in the kAsIs cases, where no record rule is set; any other answer needs a path here.
    const char* rule_path;
    Answer answer;
    // One substring for each expected line, in the order printed. The count must match exactly, so
    // entries that are fine prove themselves by adding no line: in "entries", "OK=1" and "80/udp"
    // are accepted and four lines remain.
    std::vector<std::string> lines;
  } kCases[] = {
      {"a computing component left out",
       "",
       kOcrPath,
       Answer::kDrop,
       {"computing \"ocr\" (catalog id \"6153a0c1e4b0a7d2f1c3e901\") left out: ",
        "link \"l2\" destination \"ocr\" names no loaded component",
        "link \"l3\" source \"ocr\" names no loaded component"}},
      {"a record answered with 404",
       "",
       kOcrPath,
       Answer::kNotFound,
       {"computing \"ocr\" (catalog id \"6153a0c1e4b0a7d2f1c3e901\") answered with status 404",
        "computing \"ocr\" has no image: a container needs one"}},
      {"a record that does not fit",
       "",
       kDetectPath,
       Answer::kMisfit,
       {"computing \"detect\": the catalog's answer does not fit the record"}},
      {"a computing component skipped",
       "skips",
       nullptr,
       Answer::kAsIs,
       {"computing \"bare\" skipped: "}},
      {"a cycle through a storage",
       "cycle",
       nullptr,
       Answer::kAsIs,
       {"the tasks wait for each other in a cycle: \"a\" -> \"b\" -> \"s\" -> \"a\""}},
      {"entries the engine cannot take",
       "entries",
       nullptr,
       Answer::kAsIs,
       {"computing \"a\" has no image: a container needs one",
        "computing \"a\": environment entry \"=1\" has no name before \"=\"",
        "computing \"a\": port \"70000\" is no port number from 1 to 65535",
        "computing \"a\": port \"80/icmp\" names protocol \"icmp\""}},
      {"texts the engine or Kubernetes would take otherwise",
       "texts",
       nullptr,
       Answer::kAsIs,
       {"computing \"a\": Image \" img\" begins or ends with a blank: Kubernetes refuses the pod",
        "computing \"a\": Command \"python3 -m app\" holds a blank: the engine runs no shell",
        "computing \"a\": Arguments entry \"{{=1+1}}\" holds \"{{=1+1}}\", a tag the engine would",
        "computing \"a\": environment entry \"1X=1\" has a name that begins with a digit",
        "computing \"a\": environment entry \"DUP=1\" and environment entry \"DUP=2\" both give "
        "DUP"}},
      {"nothing to run",
       "empty",
       nullptr,
       Answer::kAsIs,
       {"workflow \"empty\" has no computing component: there is nothing to run"}},
      {"a diagram that cannot be unescaped",
       "broken",
       nullptr,
       Answer::kAsIs,
       {"workflow \"broken\" not "}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // All cases share one server, so without this a dropped or misfitting record from an earlier
    // case would still be in force and add its own lines.
    server().ClearRules();
    if (std::string(c.workflow).size() > 0)
      server().SetRule(kListPath, plek::testing::Json(kProbeList));
    // A dropped request loses the component, so both links that touch ocr dangle and three lines
    // result. The 404 below keeps the component but leaves it without an image, so its links still
    // resolve and two lines result.
    if (c.answer == Answer::kDrop) server().SetRule(c.rule_path, drop);
    if (c.answer == Answer::kNotFound) {
      server().SetRule(c.rule_path, plek::testing::Json(R"({"error":"gone"})", 404));
    }
    // The body is well-formed JSON, so this reaches the step that maps the answer onto a record
    // and not the parser's own error.
    if (c.answer == Answer::kMisfit) {
      server().SetRule(c.rule_path, plek::testing::Json(R"({"image":"i","price":"free"})"));
    }
    std::vector<std::string> args;
    // The bundled case passes no argument at all; an empty string would reach the program as a
    // workflow name.
    if (*c.workflow != '\0') args.push_back(c.workflow);
    auto run = Inspect(args);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(ExitCode(*run), 3) << run->Stderr();
    EXPECT_EQ(run->Stdout(), "");
    const auto lines = InspectLines(run->Stderr());
    // This has to stop the test on a mismatch, because the loop below indexes both vectors with
    // the same `i`.
    ASSERT_EQ(lines.size(), c.lines.size()) << run->Stderr();
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_THAT(lines[i], HasSubstr(c.lines[i]));
  }
}

// `n` computing components "<prefix>-<i>" of the OCR record, chained, each with the extra
// members `extra(i)` (JSON members, each after a comma).
std::string ScaleWorkflow(const std::string& name, size_t n,
                          const std::function<std::string(size_t)>& extra) {
  // The text is joined by hand without escaping, so `name` and whatever `extra` returns must
  // already be valid inside JSON. With n = 3 it yields s-0, s-1 and s-2, linked by l1 (s-0 to s-1)
  // and l2 (s-1 to s-2).
  std::string w = "\"" + name + "\":{\"computing\":{";
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) w += ",";
    w += "\"s-" + std::to_string(i) + "\":{\"referenceID\":\"6153a0c1e4b0a7d2f1c3e901\"" +
         extra(i) + "}";
  }
  w += "},\"link\":{";
  // Starts at 1 because each link joins a component to the one before it: n components give n - 1
  // links, and a single component gives an empty link object.
  for (size_t i = 1; i < n; ++i) {
    if (i > 1) w += ",";
    w += "\"l" + std::to_string(i) + "\":{\"source\":\"s-" + std::to_string(i - 1) +
         "\",\"destination\":\"s-" + std::to_string(i) + "\"}";
  }
  // The result is one member of "Workflows", not a whole document; the caller adds the outer
  // braces and the commas between workflows.
  return w + "}}";
}

TEST_F(ArgoTest, PastTheEngineLimitsTasksRunInGroupsOrTheManifestIsRefused) {
  // With nothing to tell them apart, all the components can share a single container template.
  const auto none = [](size_t) { return std::string(); };
  // Different arguments give each component a container template of its own: 200 of them plus the
  // entrypoint make the 201 in the expected message.
  const auto own_arguments = [](size_t i) {
    return ",\"arguments\":[\"--n\",\"" + std::to_string(i) + "\"]";
  };
  // 30 components with over 40,000 bytes of arguments each come to more than 1,200,000 bytes, past
  // the 1,048,576 limit, while 30 templates stay far below the limit of 200. Only the size can
  // cause this refusal.
  const auto long_arguments = [](size_t i) {
    return ",\"arguments\":[\"" + std::string(40000, 'x') + std::to_string(i) + "\"]";
  };
  const std::string list = "{\"Workflows\":{" + ScaleWorkflow("wide", 1200, none) + "," +
                           ScaleWorkflow("distinct", 200, own_arguments) + "," +
                           ScaleWorkflow("heavy", 30, long_arguments) + "}}";
  server().SetRule(kListPath, plek::testing::Json(list));

  static const struct {
    const char* workflow;
    const char* line;  // Empty: printed.
  } kCases[] = {
      {"wide", ""},
      {"distinct", "the engine takes at most 200 templates in one Workflow; this one needs 201"},
      {"heavy", "the engine takes objects of at most 1048576 bytes; this manifest has "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.workflow);
    auto run = Inspect({c.workflow});
    ASSERT_NE(run, nullptr);
    const auto lines = InspectLines(run->Stderr());
    if (*c.line != '\0') {
      EXPECT_EQ(ExitCode(*run), 3) << run->Stderr();
      EXPECT_EQ(run->Stdout(), "");
      ASSERT_EQ(lines.size(), 1u) << run->Stderr();
      EXPECT_THAT(lines[0], HasSubstr(c.line));
      continue;
    }
    EXPECT_EQ(ExitCode(*run), 0) << run->Stderr();
    EXPECT_THAT(lines, ::testing::IsEmpty());
    const YAML::Node doc = YAML::Load(run->Stdout());
    // The entrypoint, six groups of 200 and the one container all 1,200 tasks share.
    EXPECT_EQ(doc["spec"]["templates"].size(), 8u);
    // The grouped manifest nests DAGs, so the order of two tasks may follow from the groups they
    // are in and not from their own dependencies. The view is filled from the YAML to resolve that
    // nesting.
    handoff::testing::DagView view;
    view.entrypoint = doc["spec"]["entrypoint"].as<std::string>();
    for (const auto& t : doc["spec"]["templates"]) {
      // The shared container template has no "dag"; it is a leaf's target, not a level of the
      // nesting.
      if (!t["dag"]) continue;
      auto& tasks = view.dags[t["name"].as<std::string>()];
      for (const auto& task : t["dag"]["tasks"]) {
        auto& v = tasks.emplace_back();
        v.name = task["name"].as<std::string>();
        v.template_name = task["template"].as<std::string>();
        // Reading an absent key with as<> would throw, and a task that waits for nothing has no
        // such key.
        if (task["dependencies"]) {
          v.dependencies = task["dependencies"].as<std::vector<std::string>>();
        }
      }
    }
    const auto leaves = view.Leaves();
    // Grouping must neither lose nor repeat a task: 1,200 components in, 1,200 leaves out.
    ASSERT_EQ(leaves.size(), 1200u);
    // Ordering is transitive, so checking the 1,199 neighbouring pairs covers the whole chain. An
    // empty string means the pair is ordered; otherwise it says why not, and the assertion stops
    // at the first broken pair.
    for (size_t i = 1; i < 1200; ++i) {
      const std::string why =
          view.WhyUnordered(leaves, "s-" + std::to_string(i - 1), "s-" + std::to_string(i));
      ASSERT_EQ(why, "") << i;
    }
  }
}

// Covers the statuses other than 3: 1 for a failed list request, 2 for an unknown workflow or a
// bad flag value, and 0 for --strict when nothing was lost.
TEST_F(ArgoTest, OtherExitStatusesStay) {
  // Lives to the end of the test, so the port stays reserved and connections to it are refused in
  // whichever case uses it.
  DeadPort dead;
  ASSERT_NE(dead.port(), 0);
  static const struct {
    const char* name;
    std::vector<std::string> args;
    bool dead_catalog;
    int want;
    // May be null only where `want` is 0, since it is read just for the failing cases.
    const char* err;
  } kCases[] = {
      {"list request failed", {}, true, 1, "the workspace list request"},
      {"no such workflow", {"no-such"}, false, 2, "no workflow \"no-such\""},
      {"a node label that is no label key",
       {"--node-label", "not a key"},
       false,
       2,
       "--node-label \"not a key\" is not a Kubernetes label key"},
      {"a namespace that is no DNS label",
       {"--namespace", "Team_A"},
       false,
       2,
       "--namespace \"Team_A\" is not a DNS-1123 label (a namespace)"},
      {"a service account that is no DNS subdomain",
       {"--service-account=run ner"},
       false,
       2,
       "--service-account \"run ner\" is not a DNS-1123 subdomain"},
      {"a name past the engine's 63 bytes",
       {"--name", std::string(64, 'n')},
       false,
       2,
       "is not a DNS-1123 subdomain of at most 63 bytes"},
      {"a GPU resource that Kubernetes keeps for itself",
       {"--gpu-resource", "kubernetes.io/gpu"},
       false,
       2,
       "--gpu-resource \"kubernetes.io/gpu\" is not an extended resource name"},
      {"a GPU resource without a domain",
       {"--gpu-resource", "gpu"},
       false,
       2,
       "--gpu-resource \"gpu\" is not an extended resource name"},
      {"an empty value", {"--namespace="}, false, 2, "--namespace needs a value"},
      {"strict with nothing lost", {"--strict"}, false, 0, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto run =
        Inspect(c.args, c.dead_catalog ? std::optional<std::string>(dead.Url()) : std::nullopt);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(ExitCode(*run), c.want) << run->Stderr();
    if (c.want != 0) {
      EXPECT_EQ(run->Stdout(), "");
      const auto lines = InspectLines(run->Stderr());
      ASSERT_FALSE(lines.empty()) << run->Stderr();
      // Only the first line is compared here, so further lines after it do not fail a case.
      EXPECT_THAT(lines[0], HasSubstr(c.err));
    }
  }

  // The hand-off flags belong to the manifest alone.
  for (const auto& [flag, value] : {std::pair{"--node-label", "site"},
                                    {"--namespace", "ml"},
                                    {"--service-account", "runner"},
                                    {"--name", "alpr"},
                                    {"--gpu-resource", "amd.com/gpu"}}) {
    SCOPED_TRACE(flag);
    // Built without Inspect, which would put --format argo in front and so satisfy the very
    // condition under test.
    auto options = Options(kInspect, Env());
    options.args = {"--format", "dot", flag, value};
    auto run = RunToExit(options);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(ExitCode(*run), 2);
    EXPECT_THAT(run->Stderr(),
                HasSubstr(std::string("plek-inspect: ") + flag + " needs --format argo"));
  }
}

// The flags are given in both spellings, "--flag value" and "--flag=value", so each form is seen
// to reach the manifest.
TEST_F(ArgoTest, HandOffFlagsLandInTheManifest) {
  auto run = Inspect({"--namespace", "ml", "--service-account=runner", "--name", "alpr-nightly",
                      "--gpu-resource", "amd.com/gpu"});
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(ExitCode(*run), 0) << run->Stderr();
  const YAML::Node doc = YAML::Load(run->Stdout());
  EXPECT_EQ(doc["metadata"]["name"].as<std::string>(), "alpr-nightly");
  // A fixed name takes the place of the generated one; the two must not appear together.
  EXPECT_FALSE(doc["metadata"]["generateName"]);
  EXPECT_EQ(doc["metadata"]["namespace"].as<std::string>(), "ml");
  // --name renames only the Workflow object. The label and the title keep the catalog's name, so
  // the manifest can still be traced to its source.
  EXPECT_EQ(doc["metadata"]["labels"]["plek-scheduler/workflow"].as<std::string>(), "test-alpr");
  EXPECT_EQ(doc["metadata"]["annotations"]["workflows.argoproj.io/title"].as<std::string>(),
            "test-alpr");
  EXPECT_EQ(doc["spec"]["serviceAccountName"].as<std::string>(), "runner");
  const YAML::Node limits = doc["spec"]["templates"][1]["container"]["resources"]["limits"];
  // The count of 2 moves to the new resource key. If the default key stayed as well, the pod would
  // ask for GPUs of both kinds.
  EXPECT_EQ(limits["amd.com/gpu"].as<std::string>(), "2");
  EXPECT_FALSE(limits["nvidia.com/gpu"]);
}

// A task reads from a storage that another writes, and both are told where.
TEST_F(ArgoTest, WiresInputsAndOutputsBothWays) {
  server().SetRule(kListPath, plek::testing::Json(kProbeList));
  auto run = Inspect({"wired"});
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(ExitCode(*run), 0) << run->Stderr();
  const YAML::Node doc = YAML::Load(run->Stdout());
  const YAML::Node templates = doc["spec"]["templates"];
  // The entrypoint and two containers; the storage between them becomes no template of its own.
  ASSERT_EQ(templates.size(), 3u) << run->Stdout();
  // "1-produce" begins with a digit, "in" is a keyword of the dependency expressions.
  EXPECT_EQ(templates[1]["name"].as<std::string>(), "t-1-produce");
  EXPECT_EQ(templates[2]["name"].as<std::string>(), "t-in");
  // The dependency has to use the changed name too, or it would point at no task. It comes from
  // the path 1-produce, store, in: the reader waits for the writer across the storage.
  EXPECT_EQ(templates[0]["dag"]["tasks"][1]["dependencies"][0].as<std::string>(), "t-1-produce");
  // Lists the variables of template `t` as NAME=value in manifest order. The comparisons below are
  // exact, so a variable beyond the wired one would fail them.
  const auto env = [&](size_t t) {
    std::vector<std::string> out;
    for (const auto& e : templates[t]["container"]["env"]) {
      out.push_back(e["name"].as<std::string>() + "=" + e["value"].as<std::string>());
    }
    return out;
  };
  // The storage's key "store" becomes the STORE suffix. The writer gets it as an output and the
  // reader as an input, both with the same address, so what one task writes is what the other
  // reads.
  EXPECT_EQ(env(1),
            std::vector<std::string>{"PLEK_OUTPUT_STORE=s3://plates-archive.example.org/readings"});
  EXPECT_EQ(env(2),
            std::vector<std::string>{"PLEK_INPUT_STORE=s3://plates-archive.example.org/readings"});
  // The catalog's "$" reaches the container as it is.
  EXPECT_EQ(templates[2]["container"]["args"][0].as<std::string>(), "cost=$$5 $$(HOME)");
}

}  // namespace
}  // namespace plek::e2e
