// plek-inspect against the sample catalog: the graph it prints is the catalog's records with the
// workflow's own values laid over them, and its exits when there is nothing to print.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "e2e_case.h"

namespace plek::e2e {
namespace {

using Json = nlohmann::ordered_json;
using ::testing::HasSubstr;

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

int ExitCode(const Process& run) {
  return WIFEXITED(run.wait_status()) ? WEXITSTATUS(run.wait_status()) : -1;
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
    EXPECT_TRUE(std::regex_match(err[0], DefaultInfoLine(kNoConfigMessage))) << err[0];
  }
  EXPECT_EQ(ReadFile(File("graph.xml")), SampleDiagram("test-alpr"));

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
  ExpectJsonEq(printed, expected, "whole graph");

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
    auto run = Inspect({c.workflow}, &printed);
    ASSERT_NE(run, nullptr);
    ExpectJsonEq(printed["graph"], c.graph, c.workflow);
    EXPECT_EQ(ReadFile(File("graph.xml")), SampleDiagram(c.workflow));
  }
}

TEST_F(InspectTest, ExitsOneWhenTheListCannotBeFetched) {
  DeadPort dead;
  ASSERT_NE(dead.port(), 0);
  auto run = Inspect({}, nullptr, dead.Url());
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(ExitCode(*run), 1) << plek::testing::DescribeWaitStatus(run->wait_status());
  EXPECT_EQ(run->Stdout(), "");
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

}  // namespace
}  // namespace plek::e2e
