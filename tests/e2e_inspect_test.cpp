// plek-inspect against the sample catalog: the graph it prints is the catalog's records with the
// workflow's own values laid over them; its load report, diagnosis lines and exit statuses; its
// command line; and its Graphviz output, rendered by dot.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include <nlohmann/json.hpp>

#include "graph_dot.h"
#include "support/e2e_case.h"
#include "support/status_matchers.h"
#include "support/test_certificates.h"

namespace plek::e2e {
namespace {

using plek::testing::IsOk;
using Json = nlohmann::ordered_json;

constexpr char kDotProgram[] = "/usr/bin/dot";
using ::testing::HasSubstr;
using ::testing::Not;

// A record of the sample catalog, members in the order the records declare them.
Json CatalogRecord(const std::string& kind, const std::string& id) {
  const auto text = ReadFile(kSampleCatalog + "/" + kind + "/" + id + ".json");
  EXPECT_TRUE(text.has_value()) << kind << "/" << id;
  return Json::parse(text.value_or("null"));
}

// `record` as loaded under the workflow key `key`, before any overlay.
Json Keyed(Json record, const std::string& key) {
  record["ID"] = key;
  return record;
}

class InspectTest : public E2eTest {
 protected:
  // Runs the inspector; on exit 0 also parses what it printed into `*graph`.
  std::unique_ptr<Process> Inspect(const std::vector<std::string>& args, Json* printed = nullptr,
                                   std::optional<std::string> url = std::nullopt) {
    auto options = Options(kInspect, Env({}, url));
    options.args = args;
    auto run = RunToExit(options);
    if (run == nullptr || printed == nullptr) return run;
    EXPECT_EQ(ExitCode(*run), 0) << plek::testing::DescribeWaitStatus(run->wait_status()) << "\n"
                                 << run->Stderr();
    *printed = Json::parse(run->Stdout(), nullptr, /*allow_exceptions=*/false);
    EXPECT_FALSE(printed->is_discarded()) << "standard output is not one JSON text:\n"
                                          << run->Stdout();
    return run;
  }

  // Renders `dot` with Graphviz and expects it to succeed without a warning; returns the SVG.
  std::string ExpectDotRenders(const std::string& dot) {
    const std::string in = File("render.dot");
    std::ofstream(in, std::ios::binary) << dot;
    ProcessOptions options;
    options.program = kDotProgram;
    options.args = {"-Tsvg", in};
    options.cwd = wd();
    auto run = RunToExit(options);
    if (run == nullptr) return "";
    EXPECT_EQ(ExitCode(*run), 0) << kDotProgram
                                 << " (Graphviz; scripts/setup.sh installs it): " << run->Stderr();
    EXPECT_EQ(run->Stderr(), "");
    EXPECT_THAT(run->Stdout(), HasSubstr("<svg"));
    return run->Stdout();
  }
};

void ExpectJsonEq(const Json& actual, const Json& expected, const std::string& what) {
  EXPECT_EQ(actual, expected) << what << "\nprinted:\n"
                              << actual.dump(2) << "\nexpected:\n"
                              << expected.dump(2);
}

TEST_F(InspectTest, PrintsTheAlprGraphAsTheOverlayRulesGiveIt) {
  Json printed;
  auto run = Inspect({}, &printed);
  ASSERT_NE(run, nullptr);
  ASSERT_TRUE(printed.is_object());

  // Standard output is the JSON alone, indented by two spaces; the start-up line went to
  // standard error.
  EXPECT_EQ(run->Stdout(), printed.dump(2) + "\n");
  if (!SystemConfigPresent()) {
    const auto err = SplitLines(run->Stderr());
    ASSERT_EQ(err.size(), 1u) << run->Stderr();
    EXPECT_EQ(err[0], std::string("plek-inspect: ") + kNoConfigMessage);
  }
  // Without --diagram the inspector leaves the user's directory alone.
  EXPECT_FALSE(Exists(File("graph.xml")));

  // Lists take the length of the workflow's array; nested records merge member by member.
  Json detect = Keyed(CatalogRecord("computing", "6153a0c1e4b0a7d2f1c3e902"), "detect");
  detect["execution_requirements"]["gpus"] = 2;
  detect["arguments"] = Json::array({"--threshold", "0.75"});

  Json ocr = Keyed(CatalogRecord("computing", "6153a0c1e4b0a7d2f1c3e901"), "ocr");
  ocr["name"] = "plate-reader-eu";
  ocr["environment"] = Json::array({"OCR_ENGINE=lstm", "REGION=eu"});
  ocr.erase("ports");  // empty, and marked to be left out when empty

  Json dc = Keyed(CatalogRecord("datacenter", "6153a0c1e4b0a7d2f1c3ea01"), "dc");
  dc["cpu"]["cores"] = 64;
  Json gpu = dc["gpu"][0];  // the workflow gives one entry with only "model"
  gpu["model"] = "A40-48GB";
  dc["gpu"] = Json::array({gpu});

  Json cam = Keyed(CatalogRecord("data", "6153a0c1e4b0a7d2f1c3eb01"), "cam");
  cam["location"] = "https://cams.example.org/ring-road/north/";

  Json store = Keyed(CatalogRecord("storage", "6153a0c1e4b0a7d2f1c3ec01"), "store");
  store["URL"] = "s3://plates-archive.example.org/alpr-demo";

  const Json expected = {
      {"workflows", Json::array({"face-blur", "test-alpr", "traffic-counting"})},
      {"graph",
       {
           {"Datas", Json::array({cam})},
           {"Computings", Json::array({detect, ocr})},
           {"Datacenters", Json::array({dc})},
           {"Storages", Json::array({store})},
           {"Links",
            {
                {"l1", {{"source", "cam"}, {"destination", "detect"}, {"dcLink", false}}},
                {"l2", {{"source", "detect"}, {"destination", "ocr"}, {"dcLink", false}}},
                {"l3", {{"source", "ocr"}, {"destination", "store"}, {"dcLink", false}}},
                {"l4", {{"source", "detect"}, {"destination", "dc"}, {"dcLink", true}}},
            }},
       }},
  };
  // Member order counts too: records print their members in declared order.
  ExpectJsonEq(printed["workflows"], expected["workflows"], "workflows");
  for (const char* list : {"Datas", "Computings", "Datacenters", "Storages", "Links"}) {
    ExpectJsonEq(printed["graph"][list], expected["graph"][list], list);
  }
  Json without_report = printed;
  without_report.erase("report");
  without_report.erase("config");
  ExpectJsonEq(without_report, expected, "whole graph");

  // The points the overlay is about, named one by one for a readable failure.
  const Json& g = printed["graph"];
  EXPECT_EQ(g["Computings"][0]["execution_requirements"]["gpus"], 2);
  EXPECT_EQ(g["Computings"][0]["execution_requirements"]["cpus"], 4);
  EXPECT_EQ(g["Computings"][1]["name"], "plate-reader-eu");
  EXPECT_FALSE(g["Computings"][1].contains("referenceID"));
  EXPECT_EQ(g["Datacenters"][0]["gpu"].size(), 1u);
  EXPECT_EQ(g["Datacenters"][0]["gpu"][0]["model"], "A40-48GB");
  EXPECT_EQ(g["Datacenters"][0]["gpu"][0]["cuda_cores"], 10240);
  EXPECT_EQ(g["Datacenters"][0]["cpu"]["cores"], 64);
  EXPECT_EQ(g["Datacenters"][0]["cpu"]["architecture"], "x86_64");
  EXPECT_EQ(g["Storages"][0]["URL"], "s3://plates-archive.example.org/alpr-demo");
}

TEST_F(InspectTest, PrintsOtherWorkflowsByName) {
  const Json detect = CatalogRecord("computing", "6153a0c1e4b0a7d2f1c3e902");
  const Json blur = CatalogRecord("computing", "6153a0c1e4b0a7d2f1c3e903");
  const Json cam = CatalogRecord("data", "6153a0c1e4b0a7d2f1c3eb01");
  const Json store = CatalogRecord("storage", "6153a0c1e4b0a7d2f1c3ec01");
  Json blur_keyed = Keyed(blur, "blur");
  // Empty members of a computing record are left out; those of its nested record stay.
  for (const char* empty : {"logo", "arguments", "environment", "ports"}) blur_keyed.erase(empty);
  const struct {
    const char* workflow;
    Json graph;
  } kCases[] = {
      {"traffic-counting",
       {{"Datas", Json::array({Keyed(cam, "cam")})},
        {"Computings", Json::array({Keyed(detect, "count")})},
        {"Datacenters", Json::array()},
        {"Storages", Json::array()},
        {"Links", {{"l1", {{"source", "cam"}, {"destination", "count"}, {"dcLink", false}}}}}}},
      {"face-blur",
       {{"Datas", Json::array()},
        {"Computings", Json::array({blur_keyed})},
        {"Datacenters", Json::array()},
        {"Storages", Json::array({Keyed(store, "out")})},
        {"Links", {{"l1", {{"source", "blur"}, {"destination", "out"}, {"dcLink", false}}}}}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.workflow);
    Json printed;
    auto run = Inspect({"--diagram", "diagram.xml", c.workflow}, &printed);
    ASSERT_NE(run, nullptr);
    ExpectJsonEq(printed["graph"], c.graph, c.workflow);
    EXPECT_EQ(ReadFile(File("diagram.xml")), SampleDiagram(c.workflow));
    EXPECT_FALSE(Exists(File("graph.xml")));
  }
}

TEST_F(InspectTest, ExitsOneWhenTheListCannotBeFetched) {
  DeadPort dead;
  ASSERT_NE(dead.port(), 0);
  auto run = Inspect({}, nullptr, dead.Url());
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(ExitCode(*run), 1) << plek::testing::DescribeWaitStatus(run->wait_status());
  ExpectListFailureReport(run->Stdout());
  // The URL, then the client's own account of what failed.
  const std::string err = run->Stderr();
  const size_t at = err.find(dead.Url());
  ASSERT_NE(at, std::string::npos) << err;
  const std::string after = err.substr(at + dead.Url().size());
  EXPECT_TRUE(std::regex_search(after, std::regex("[A-Za-z]{3,}"))) << "no error text: " << err;
  EXPECT_FALSE(Exists(File("graph.xml")));
}

TEST_F(InspectTest, ExitsTwoForAWorkflowNotInTheList) {
  auto run = Inspect({"no-such-workflow"});
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(ExitCode(*run), 2) << plek::testing::DescribeWaitStatus(run->wait_status());
  EXPECT_EQ(run->Stdout(), "");
  for (const char* name : {"no-such-workflow", "test-alpr", "traffic-counting", "face-blur"}) {
    EXPECT_THAT(run->Stderr(), HasSubstr(name));
  }
  EXPECT_THAT(RequestPaths(server()), ::testing::ElementsAre(kListPath));
  EXPECT_FALSE(Exists(File("graph.xml")));
}

// A workflow with one component of each fate: loaded, dropped by the catalog, loaded from an
// answer that does not fit, and without a "referenceID"; a link to the dropped one and a link
// from a name no component has.
constexpr char kProbeList[] = R"({"Workflows":{"probe":{"MxgraphXML":"%3Cg%2F%3E",
  "computing":{"good":{"referenceID":"6153a0c1e4b0a7d2f1c3e902"},
               "dropped":{"referenceID":"drop-me"},
               "odd":{"referenceID":"odd-one"},
               "bare":{"name":"no reference"}},
  "link":{"l1":{"source":"good","destination":"dropped"},
          "l2":{"source":"good","destination":"odd","dcLink":true},
          "l3":{"source":"ghost","destination":"good"}}}}})";

class InspectProbeTest : public InspectTest {
 protected:
  void SetUp() override {
    InspectTest::SetUp();
    if (HasFatalFailure()) return;
    server().SetRule(kListPath, testing::Json(kProbeList));
    catalog_server::Rule drop;
    drop.fault = catalog_server::Fault::kDrop;
    server().SetRule("/v1/computing/drop-me", drop);
    server().SetRule("/v1/computing/odd-one", testing::Json(R"({"name":"Odd","price":"free"})"));
  }
};

TEST_F(InspectProbeTest, ReportsEachComponentsFateAndTheDanglingLink) {
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "--strict" : "plain");
    std::vector<std::string> args = {"probe"};
    if (strict) args.insert(args.begin(), "--strict");
    auto run = Inspect(args);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(ExitCode(*run), strict ? 3 : 0) << run->Stderr();
    const Json printed = Json::parse(run->Stdout(), nullptr, false);
    ASSERT_TRUE(printed.is_object()) << run->Stdout();
    const Json& report = printed["report"];

    EXPECT_EQ(report["list"]["url"], server().BaseUrl() + "v1/workspace/list");
    EXPECT_EQ(report["list"]["status"], 200);
    EXPECT_EQ(report["list"]["bytes"], std::string(kProbeList).size());
    EXPECT_EQ(report["list"]["redirects"], 0);
    EXPECT_TRUE(report["list"]["time_ms"].is_number());

    const Json& c = report["components"];
    ASSERT_EQ(c.size(), 4u) << report.dump(2);
    static const struct {
      const char* id;
      const char* outcome;
      const char* reference;
    } kWant[] = {{"good", "loaded", "6153a0c1e4b0a7d2f1c3e902"},
                 {"dropped", "left out", "drop-me"},
                 {"odd", "loaded", "odd-one"},
                 {"bare", "skipped", ""}};
    for (size_t i = 0; i < std::size(kWant); ++i) {
      SCOPED_TRACE(kWant[i].id);
      EXPECT_EQ(c[i]["kind"], "computing");
      EXPECT_EQ(c[i]["id"], kWant[i].id);
      EXPECT_EQ(c[i]["outcome"], kWant[i].outcome);
      EXPECT_EQ(c[i]["referenceID"], kWant[i].reference);
    }
    EXPECT_EQ(c[0]["status"], 200);
    EXPECT_FALSE(c[0].contains("error"));
    EXPECT_FALSE(c[0].contains("mismatch"));
    EXPECT_TRUE(c[1].contains("error"));
    EXPECT_FALSE(c[1]["error"].get<std::string>().empty());
    EXPECT_EQ(c[2]["mismatch"], "type mismatch at price");
    EXPECT_THAT(c[3]["reason"].get<std::string>(), HasSubstr("referenceID"));
    EXPECT_FALSE(c[3].contains("status"));
    EXPECT_EQ(report["links"],
              Json::parse(R"([{"link":"l1","end":"destination","missing":"dropped"},
                              {"link":"l3","end":"source","missing":"ghost"}])"));

    // The loaded graph beside the report: the dropped and the bare one are not in it.
    std::vector<std::string> ids;
    for (const auto& r : printed["graph"]["Computings"]) ids.push_back(r["ID"]);
    EXPECT_THAT(ids, ::testing::ElementsAre("good", "odd"));

    // One line each on standard error for what went wrong, and none for what did not.
    std::vector<std::string> lines;
    for (const auto& line : SplitLines(run->Stderr())) {
      // What the start-up says of the configuration files is not about the load.
      if (line.starts_with("plek-inspect: ") && !line.ends_with(kNoConfigMessage) &&
          line.find("onfig file found") == std::string::npos) {
        lines.push_back(line);
      }
    }
    ASSERT_EQ(lines.size(), 5u) << run->Stderr();
    EXPECT_THAT(lines[0], HasSubstr("computing \"dropped\" (catalog id \"drop-me\") left out: "));
    EXPECT_THAT(lines[1], HasSubstr("computing \"odd\""));
    EXPECT_THAT(lines[1],
                HasSubstr("type mismatch at price: expected a whole number, found \"free\""));
    EXPECT_THAT(lines[2], HasSubstr("computing \"bare\" skipped: no \"referenceID\""));
    EXPECT_THAT(lines[3], HasSubstr("link \"l1\" destination \"dropped\" names no"));
    EXPECT_THAT(lines[4], HasSubstr("link \"l3\" source \"ghost\" names no"));
  }
}

TEST_F(InspectProbeTest, DotOutputRendersWithOneNodePerComponentAndOneEdgePerLink) {
  static const struct {
    const char* workflow;
    size_t nodes;
    size_t edges;
    size_t dashed_nodes;
    size_t dc_edges;
  } kCases[] = {{"probe", 5, 3, 3, 1}};  // a dashed node for "ghost", which no component has
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.workflow);
    auto run = Inspect({"--format", "dot", c.workflow});
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(ExitCode(*run), 0) << run->Stderr();
    const std::string dot = run->Stdout();
    size_t nodes = 0, edges = 0, dashed = 0, dc = 0;
    for (const auto& line : SplitLines(dot)) {
      if (std::regex_search(line, std::regex(R"(^  n\d+ \[label=)"))) {
        ++nodes;
        if (line.find("dashed") != std::string::npos) ++dashed;
      }
      if (line.find(" -> ") != std::string::npos) {
        ++edges;
        if (line.find("dotted") != std::string::npos) ++dc;
      }
    }
    EXPECT_EQ(nodes, c.nodes) << dot;
    EXPECT_EQ(edges, c.edges) << dot;
    EXPECT_EQ(dashed, c.dashed_nodes) << dot;
    EXPECT_EQ(dc, c.dc_edges) << dot;
    ExpectDotRenders(dot);
  }
}

// A component answered with an error status is loaded with little in it: the picture marks it as
// it marks one that is left out, and says what it was answered.
TEST_F(InspectTest, AComponentAnsweredWithAnErrorIsDashedInThePicture) {
  server().SetRule(kOcrPath, {.status = 404, .body = "{}"});
  auto run = Inspect({"--format", "dot"});
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(ExitCode(*run), 0) << run->Stderr();
  const std::string dot = run->Stdout();
  for (const auto& line : SplitLines(dot)) {
    if (!std::regex_search(line, std::regex(R"(^  n\d+ \[label=)"))) continue;
    const bool ocr = line.find("[label=\"ocr\\n") != std::string::npos;
    SCOPED_TRACE(line);
    EXPECT_EQ(line.find("dashed") != std::string::npos, ocr);
    EXPECT_EQ(line.find("(answered 404)") != std::string::npos, ocr);
  }
  EXPECT_THAT(dot, HasSubstr("[label=\"ocr\\n")) << dot;
  ExpectDotRenders(dot);
}

TEST_F(InspectTest, TheBundledWorkflowRendersAsDot) {
  auto run = Inspect({"--format", "dot"});
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(ExitCode(*run), 0) << run->Stderr();
  const std::string dot = run->Stdout();
  // Every component and every link of the sample workflow, by its label.
  for (const char* id : {"detect", "ocr", "dc", "cam", "store"}) {
    EXPECT_THAT(dot, HasSubstr(std::string("[label=\"") + id + "\\n")) << id;
  }
  for (const char* link : {"l1", "l2", "l3", "l4"}) {
    EXPECT_THAT(dot, HasSubstr(std::string("[label=\"") + link + "\"")) << link;
  }
  const std::string svg = ExpectDotRenders(dot);
  EXPECT_THAT(svg, HasSubstr(">Paris edge site</text>"));
}

// A workflow of `n` computing components without a "referenceID": skipped, so no request, but
// each one a node of the picture.
std::string SkippedComponentsList(size_t n) {
  std::string list = R"({"Workflows":{"many":{"MxgraphXML":"","computing":{)";
  for (size_t i = 0; i < n; ++i) {
    list += (i == 0 ? "" : ",") + std::string("\"c") + std::to_string(i) + "\":{}";
  }
  return list + "}}}}";
}

// Past a few thousand nodes dot may run out of memory: the dot output says so on standard error,
// and only the dot output.
TEST_F(InspectTest, ALargeDotGraphWarnsThatGraphvizMayNotCope) {
  static const struct {
    const char* name;
    size_t components;
    const char* format;
    bool warned;
  } kCases[] = {
      {"at the bound", inspect::kGraphvizNodeWarning, "dot", false},
      {"past it", inspect::kGraphvizNodeWarning + 1, "dot", true},
      {"past it as JSON", inspect::kGraphvizNodeWarning + 1, "json", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server().SetRule(kListPath, testing::Json(SkippedComponentsList(c.components)));
    auto run = Inspect({"--format", c.format, "many"});
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(ExitCode(*run), 0) << run->Stderr();
    EXPECT_FALSE(run->Stdout().empty());
    const std::string warning = "plek-inspect: warning: the graph has " +
                                std::to_string(c.components) +
                                " nodes: Graphviz's dot may not cope";
    if (c.warned) {
      EXPECT_THAT(run->Stderr(), HasSubstr(warning));
      EXPECT_THAT(run->Stderr(), HasSubstr("try sfdp -Tsvg, or read the JSON report"));
    } else {
      EXPECT_THAT(run->Stderr(), Not(HasSubstr("Graphviz"))) << run->Stderr().substr(0, 400);
    }
  }
}

TEST_F(InspectTest, ExitStatusTable) {
  DeadPort dead;
  ASSERT_NE(dead.port(), 0);
  catalog_server::Rule drop;
  drop.fault = catalog_server::Fault::kDrop;
  static const struct {
    const char* name;
    std::vector<std::string> args;
    bool dead_catalog;
    bool drop_ocr;
    int want;
  } kCases[] = {
      {"loaded", {}, false, false, 0},
      {"strict with nothing lost", {"--strict"}, false, false, 0},
      {"list request failed", {}, true, false, 1},
      {"usage error", {"--bogus"}, false, false, 2},
      {"workflow missing", {"no-such"}, false, false, 2},
      {"strict with a component left out", {"--strict"}, false, true, 3},
      {"the same load without strict", {}, false, true, 0},
      {"strict with a diagram that cannot be written",
       {"--strict", "--diagram", "."},
       false,
       false,
       3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server().ClearRules();
    if (c.drop_ocr) server().SetRule(kOcrPath, drop);
    auto run = Inspect(c.args, nullptr,
                       c.dead_catalog ? std::optional<std::string>(dead.Url()) : std::nullopt);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(ExitCode(*run), c.want)
        << plek::testing::DescribeWaitStatus(run->wait_status()) << "\n"
        << run->Stderr();
  }
}

TEST_F(InspectTest, CommandLine) {
  static const struct {
    const char* name;
    std::vector<std::string> args;
    int want;
    const char* out;  // What standard output starts with; empty for nothing at all.
    const char* err;  // The first line of standard error; empty for nothing at all.
  } kCases[] = {
      {"help", {"--help"}, 0, "usage: plek-inspect [--format json|dot|argo]", ""},
      {"short help", {"-h"}, 0, "usage: plek-inspect [--format json|dot|argo]", ""},
      {"help after a workflow", {"test-alpr", "--help"}, 0, "usage: plek-inspect", ""},
      {"version", {"--version"}, 0, "plek-inspect " PLEK_VERSION "\n", ""},
      {"unknown option", {"--bogus"}, 2, "", "plek-inspect: unknown option --bogus"},
      {"unknown option last",
       {"test-alpr", "--bogus"},
       2,
       "",
       "plek-inspect: unknown option --bogus"},
      {"single dash option", {"-x"}, 2, "", "plek-inspect: unknown option -x"},
      {"missing value", {"--format"}, 2, "", "plek-inspect: missing value after --format"},
      {"missing diagram file", {"--diagram"}, 2, "", "plek-inspect: missing value after --diagram"},
      {"bad format",
       {"--format", "xml"},
       2,
       "",
       "plek-inspect: unknown format \"xml\" (json, dot or argo)"},
      {"value for a flag", {"--strict=yes"}, 2, "", "plek-inspect: option --strict takes no value"},
      {"two workflows", {"a", "b"}, 2, "", "plek-inspect: more than one workflow given: \"b\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto run = Inspect(c.args);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(ExitCode(*run), c.want) << run->Stderr();
    if (std::string(c.out).empty()) {
      EXPECT_EQ(run->Stdout(), "");
    } else {
      EXPECT_TRUE(run->Stdout().starts_with(c.out)) << run->Stdout();
    }
    const auto err = SplitLines(run->Stderr());
    if (std::string(c.err).empty()) {
      EXPECT_EQ(run->Stderr(), "");
    } else {
      ASSERT_GE(err.size(), 2u) << run->Stderr();
      EXPECT_EQ(err[0], c.err);
      EXPECT_EQ(err[1],
                "plek-inspect: usage: plek-inspect [--format json|dot|argo] [--node-label KEY] "
                "[--namespace NS] [--service-account NAME] [--name NAME] [--gpu-resource NAME] "
                "[--strict] [--diagram FILE] [WORKFLOW]")
          << "the whole usage line follows the error";
      for (const auto& line : err) EXPECT_TRUE(line.starts_with("plek-inspect: ")) << line;
    }
  }
  EXPECT_TRUE(server().Requests().empty()) << "the catalog was contacted";
  EXPECT_FALSE(Exists(File("graph.xml")));
}

// Workflows for what --strict counts and for catalog text full of controls: C0 ones, and C1
// ones (U+009B is a one-character CSI) in a workflow name, a component key, a catalog id, a link.
constexpr char kFateList[] = R"({"Workflows":{
  "-":{"computing":{"a":{"referenceID":"ok-1"}}},
  "three-hundred":{"computing":{"a":{"referenceID":"multi"}}},
  "dangling":{"computing":{"a":{"referenceID":"ok-1"}},
              "link":{"l":{"source":"a","destination":"nobody"}}},
  "clean":{"computing":{"a":{"referenceID":"ok-1"}},"link":{"l":{"source":"a","destination":"a"}}},
  "ctl\u009b\u001b[2J":{"computing":{"k\u001b]0;t\u0007\u009b":{"referenceID":"gone\n\u009bx"}},
                       "link":{"l\u0085":{"source":"k\u001b]0;t\u0007\u009b",
                                          "destination":"n\u009b\u0001"}}}}})";
constexpr char kControlWorkflow[] = "ctl\xc2\x9b\x1b[2J";

class InspectFateTest : public InspectTest {
 protected:
  void SetUp() override {
    InspectTest::SetUp();
    if (HasFatalFailure()) return;
    server().SetRule(kListPath, testing::Json(kFateList));
    server().SetRule("/v1/computing/ok-1", testing::Json(R"({"name":"One"})"));
    catalog_server::Rule multi;
    multi.status = 300;  // Not followed (no Location), and no success either.
    multi.body = R"({"name":"Many"})";
    server().SetRule("/v1/computing/multi", multi);
  }
};

TEST_F(InspectFateTest, StrictCountsEveryLoss) {
  static const struct {
    const char* workflow;
    int strict_exit;
    const char* line;  // A diagnosis line it must print; empty for none at all.
  } kCases[] = {
      {"-", 0, ""},  // A lone dash is a workflow name, not an option.
      {"clean", 0, ""},
      {"three-hundred", 3, "computing \"a\" (catalog id \"multi\") answered with status 300"},
      {"dangling", 3, "link \"l\" destination \"nobody\" names no loaded component"},
  };
  for (const auto& c : kCases) {
    for (const bool strict : {false, true}) {
      SCOPED_TRACE(std::string(c.workflow) + (strict ? " --strict" : ""));
      std::vector<std::string> args = {c.workflow};
      if (strict) args.insert(args.begin(), "--strict");
      auto run = Inspect(args);
      ASSERT_NE(run, nullptr);
      EXPECT_EQ(ExitCode(*run), strict ? c.strict_exit : 0) << run->Stderr();
      if (std::string(c.line).empty()) {
        // The start-up line alone, no diagnosis.
        EXPECT_EQ(run->Stderr(), "plek-inspect: No config file found, using env\n");
      } else {
        EXPECT_THAT(run->Stderr(), HasSubstr("plek-inspect: " + std::string(c.line)));
      }
      const Json printed = Json::parse(run->Stdout(), nullptr, false);
      ASSERT_TRUE(printed.is_object()) << run->Stdout();
      EXPECT_EQ(printed["graph"]["Computings"].size(), 1u);
    }
  }
}

// Whether `text` holds a control byte other than a line break, or a C1 control in UTF-8.
std::string RawControlIn(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7f)
      return "byte " + std::to_string(c) + " at " + std::to_string(i);
    if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      return "C1 control at " + std::to_string(i);
    }
  }
  return "";
}

TEST_F(InspectFateTest, CatalogTextWithControlsComesOutEscaped) {
  for (const char* format : {"json", "dot"}) {
    SCOPED_TRACE(format);
    auto run = Inspect({"--format", format, kControlWorkflow});
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(ExitCode(*run), 0) << run->Stderr();
    EXPECT_EQ(RawControlIn(run->Stdout()), "") << run->Stdout();
    // The start-up lines have colours of their own: the diagnosis lines are what counts.
    std::string diagnosis;
    for (const auto& line : SplitLines(run->Stderr())) {
      if (line.starts_with("plek-inspect: ")) diagnosis += line + "\n";
    }
    EXPECT_EQ(RawControlIn(diagnosis), "") << diagnosis;
    // Each diagnosis line names its ids with their controls as escapes.
    EXPECT_THAT(run->Stderr(), HasSubstr("computing \"k\\x1b]0;t\\x07\\u009b\" (catalog id "
                                         "\"gone\\n\\u009bx\") answered with status 404"));
    EXPECT_THAT(run->Stderr(),
                HasSubstr("link \"l\\u0085\" destination \"n\\u009b\\x01\" names no loaded"));
    if (std::string(format) == "json") {
      // Escaped, the same texts read back.
      const Json printed = Json::parse(run->Stdout(), nullptr, false);
      ASSERT_TRUE(printed.is_object()) << run->Stdout();
      EXPECT_THAT(printed["workflows"], ::testing::Contains(kControlWorkflow));
      EXPECT_EQ(printed["report"]["components"][0]["referenceID"], "gone\n\xc2\x9bx");
      EXPECT_THAT(run->Stdout(), HasSubstr(R"("ctl\u009b\u001b[2J")"));
    } else {
      EXPECT_THAT(run->Stdout(), HasSubstr(R"(digraph "ctl\\u009b [2J")"));
      ExpectDotRenders(run->Stdout());
    }
  }
}

// A component left out and a record that does not fit, each with controls in what the catalog
// said: its Content-Encoding, a value where a number belongs (a raw U+009B). Each line shows them
// as escapes.
TEST_F(InspectTest, WhatTheCatalogSaidComesOutEscapedInTheDiagnosis) {
  server().SetRule(kListPath, testing::Json(R"({"Workflows":{
    "coded":{"computing":{"a":{"referenceID":"coded"}}},
    "priced":{"computing":{"a":{"referenceID":"priced"}}}}})"));
  catalog_server::Rule coded = testing::Json(R"({"name":"Coded"})");
  coded.headers = {{"Content-Encoding", "\x1b[2J"}};
  server().SetRule("/v1/computing/coded", coded);
  server().SetRule("/v1/computing/priced", testing::Json("{\"price\":\"fr\xc2\x9b\"}"));
  static const struct {
    const char* workflow;
    const char* line;
  } kCases[] = {
      {"coded", "/v1/computing/coded: answer in Content-Encoding \"\\x1b[2J\", which"},
      {"priced", "expected a whole number, found \"fr\\u009b\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.workflow);
    auto run = Inspect({c.workflow});
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(ExitCode(*run), 0) << run->Stderr();
    EXPECT_EQ(RawControlIn(run->Stderr()), "") << run->Stderr();
    EXPECT_THAT(run->Stderr(), HasSubstr(c.line));
  }
}

// A list answered 300 is no success: the status line, then its hints right under it (the start
// of the body among them), and only there.
TEST_F(InspectTest, AListAnsweredThreeHundredGetsItsHintsOnce) {
  catalog_server::Rule multi = testing::Json(R"({"Workflows":{"other":{}}})");
  multi.status = 300;
  server().SetRule(kListPath, multi);
  auto run = Inspect({});
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(ExitCode(*run), 2);
  EXPECT_THAT(
      SplitLines(run->Stderr()),
      ::testing::ElementsAre(
          std::string("plek-inspect: ") + kNoConfigMessage,
          "plek-inspect: the workspace list answer had status 300: a redirect that the client "
          "does not follow (the service takes any answer as the list)",
          R"(plek-inspect: hint: the answer began: "{"Workflows":{"other":{}}}")",
          "plek-inspect: no workflow \"test-alpr\" in the workspace list; it has: \"other\""));
}

TEST_F(InspectTest, DiagnosisOfAListAnswerThatIsNoList) {
  // A URL without the catalog's path prefix: the server answers 404 with an error object.
  auto run = Inspect({}, nullptr, server().BaseUrl() + "api/");
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(ExitCode(*run), 2);
  EXPECT_EQ(run->Stdout(), "");
  EXPECT_THAT(run->Stderr(), HasSubstr("plek-inspect: the workspace list answer had status 404: "
                                       "check the catalog URL's path"));
  EXPECT_THAT(run->Stderr(),
              HasSubstr("plek-inspect: no workflow \"test-alpr\" in the workspace list, which is "
                        "empty"));
}

TEST_F(InspectTest, DiagnosisOfARefusedCertificate) {
  plek::testing::TempDir pki;
  plek::testing::TestCertificates certs;
  const Status made = plek::testing::MakeTestCertificates(pki.path(), &certs);
  ASSERT_THAT(made, IsOk());
  auto tls = plek::testing::StartCatalogServer(
      {.data_dir = kSampleCatalog, .cert_file = certs.cert_file, .key_file = certs.key_file});
  ASSERT_NE(tls, nullptr);

  // Not trusted: the server's CA is in no root store the client reads.
  auto run = Inspect({}, nullptr, tls->BaseUrl());
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(ExitCode(*run), 1);
  ExpectListFailureReport(run->Stdout());
  const auto lines = SplitLines(run->Stderr());
  ASSERT_GE(lines.size(), 2u);
  // The cause, then the hint that names both variables.
  const std::string& cause = lines[lines.size() - 2];
  EXPECT_THAT(cause, HasSubstr("plek-inspect: the workspace list request to " + tls->BaseUrl() +
                               " failed: "));
  EXPECT_THAT(cause, ::testing::ContainsRegex("[Cc]ertificate"));
  EXPECT_THAT(lines.back(), ::testing::StartsWith("plek-inspect: hint: "));
  EXPECT_THAT(lines.back(), HasSubstr("SSL_CERT_FILE is unset, SSL_CERT_DIR is unset"));
  EXPECT_TRUE(tls->Requests().empty());

  // Trusted through SSL_CERT_FILE: the same catalog loads.
  auto options = Options(kInspect, Env({"SSL_CERT_FILE=" + certs.ca_file}, tls->BaseUrl()));
  auto trusted = RunToExit(options);
  ASSERT_NE(trusted, nullptr);
  EXPECT_EQ(ExitCode(*trusted), 0) << trusted->Stderr();
}

// Standard output gone: the document cannot be written, which is a failed write (exit 1), not a
// signal, and never lands on a socket or file that took over descriptor 1.
TEST_F(InspectTest, StandardOutputGoneIsAFailedWrite) {
  static const struct {
    const char* name;
    plek::testing::StdoutMode mode;
  } kCases[] = {
      {"standard output closed", plek::testing::StdoutMode::kClosed},
      {"reader of standard output gone", plek::testing::StdoutMode::kReaderGone},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server().ClearRequests();
    auto options = Options(kInspect, Env());
    options.stdout_mode = c.mode;
    auto run = RunToExit(options);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(ExitCode(*run), 1) << plek::testing::DescribeWaitStatus(run->wait_status()) << "\n"
                                 << run->Stderr();
    // Every request the catalog got is a GET of the catalog's own paths: no JSON was sent.
    for (const auto& r : server().Requests()) EXPECT_EQ(r.method, "GET") << r.target;
  }
}

// A password in the catalog URL shows as *** in the report and in every diagnosis line.
TEST_F(InspectTest, APasswordInTheUrlIsNeverShown) {
  DeadPort dead;
  ASSERT_NE(dead.port(), 0);
  static const struct {
    const char* name;
    bool dead;
    int want;
  } kCases[] = {{"loaded", false, 0}, {"list request failed", true, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string port = std::to_string(c.dead ? dead.port() : server().port());
    auto run = Inspect({}, nullptr, "http://reader:s3cret@127.0.0.1:" + port + "/");
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(ExitCode(*run), c.want) << run->Stderr();
    EXPECT_EQ(run->Stdout().find("s3cret"), std::string::npos) << run->Stdout();
    EXPECT_EQ(run->Stderr().find("s3cret"), std::string::npos) << run->Stderr();
    const std::string shown = "http://reader:***@127.0.0.1:" + port + "/";
    if (c.dead) {
      EXPECT_THAT(run->Stderr(), HasSubstr(shown));
    } else {
      EXPECT_EQ(Json::parse(run->Stdout())["report"]["list"]["url"], shown + "v1/workspace/list");
    }
  }
}

// A diagram with a broken escape stops the load before anything; the line that says so quotes
// the escape with its control bytes made visible, so it stays one line.
TEST_F(InspectTest, ABrokenDiagramIsOneLineAndCountsUnderStrict) {
  server().SetRule(
      kListPath,
      testing::Json(
          R"({"Workflows":{"bad":{"MxgraphXML":"%\n\u001b","computing":{"c":{"referenceID":"x"}}}}})"));
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "--strict" : "plain");
    server().ClearRequests();
    std::vector<std::string> args = {"bad"};
    if (strict) args.insert(args.begin(), "--strict");
    auto run = Inspect(args);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(ExitCode(*run), strict ? 3 : 0) << run->Stderr();
    EXPECT_THAT(SplitLines(run->Stderr()),
                ::testing::Contains(
                    "plek-inspect: workflow \"bad\" not loaded: invalid URL escape \"%\\n\\x1b\""));
    EXPECT_THAT(RequestPaths(server()), ::testing::ElementsAre(kListPath));
    const Json printed = Json::parse(run->Stdout(), nullptr, false);
    ASSERT_TRUE(printed.is_object()) << run->Stdout();
    EXPECT_THAT(printed["report"]["load_error"].get<std::string>(),
                HasSubstr("invalid URL escape"));
    EXPECT_TRUE(printed["report"]["components"].empty());
  }
}

}  // namespace
}  // namespace plek::e2e
