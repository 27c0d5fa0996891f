// The service and the inspector against a catalog that fails them: bodies cut short, dropped
// connections, silence, oversized and corrupt bodies, redirect loops, a "graph.xml" that cannot
// be written and a standard output that is gone. Nothing may crash, the failing piece alone is
// lost, and everything else comes through.
//
// Answers that never come are checked with a short silence bound in-process here; the one case
// that waits out the real bound is in e2e_slow_test.cpp.
#include <errno.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include <zlib.h>

#include "catalog/record_limits.h"
#include "graph/graph.h"
#include "http/http_query.h"
#include "support/e2e_case.h"
#include "support/graph_scoped.h"
#include "support/scripted_server.h"
#include "support/status_matchers.h"

namespace plek::e2e {
namespace {

using plek::testing::IsOk;
using Json = nlohmann::ordered_json;
using catalog_server::Fault;
using catalog_server::Rule;
using ::testing::UnorderedElementsAre;

// `size` bytes of 'x' in the gzip format, compressed a block at a time.
std::string GzipOfFill(std::uint64_t size) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    ADD_FAILURE() << "deflateInit2";
    return "";
  }
  std::string fill(1 << 20, 'x');
  std::string out;
  char buffer[1 << 16];
  std::uint64_t left = size;
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH) {
    const std::uint64_t n = std::min<std::uint64_t>(left, fill.size());
    left -= n;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = reinterpret_cast<Bytef*>(fill.data());
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

class FaultTest : public E2eTest {
 protected:
  // The graph the inspector prints against the current catalog; null JSON after a failure.
  Json InspectGraph(std::chrono::milliseconds bound = kRunBound) {
    auto run = RunToExit(Options(kInspect, Env()), bound);
    if (run == nullptr) return Json();
    EXPECT_EQ(ExitCode(*run), 0) << plek::testing::DescribeWaitStatus(run->wait_status()) << "\n"
                                 << run->Stderr();
    const Json printed = Json::parse(run->Stdout(), nullptr, /*allow_exceptions=*/false);
    EXPECT_TRUE(printed.is_object()) << run->Stdout();
    return printed.is_object() ? printed["graph"] : Json();
  }

  // The graph of the sample catalog with no fault; taken before a case sets its rules.
  Json Baseline() {
    server().ClearRules();
    Json graph = InspectGraph();
    EXPECT_EQ(graph["Computings"].size(), 2u) << graph.dump(2);
    return graph;
  }

  // Expects the service's run to end in its idle wait with "graph.xml" written and every
  // component of "test-alpr" asked for, the failing ones included; then ends it with SIGTERM.
  std::unique_ptr<Process> ExpectServiceLoadsAll(
      ProcessOptions options, std::chrono::milliseconds bound = kRunBound,
      std::function<void(Process&)> while_idle = nullptr) {
    server().ClearRequests();
    auto run = RunToIdle(options, bound);
    if (run == nullptr) return nullptr;
    if (while_idle) while_idle(*run);
    Terminate(*run);
    for (const auto& path : kAlprComponentPaths) {
      EXPECT_TRUE(Requested(server(), path)) << path << " not asked for";
    }
    EXPECT_THAT(SplitLines(run->Stderr()),
                ::testing::IsSupersetOf({"test-alpr", "traffic-counting", "face-blur"}));
    return run;
  }

  // Expects the fatal exit: status 1, the fatal line last, no name, no directory.
  void ExpectServiceFatal(std::chrono::milliseconds bound = kRunBound) {
    auto run = RunToExit(Options(kScheduler, Env({"NO_COLOR=1"})), bound);
    ASSERT_NE(run, nullptr);
    ExpectFatalExit(*run);
    EXPECT_FALSE(Exists(File("argo_workflows")));
    EXPECT_FALSE(Exists(File("graph.xml")));
  }

  void ExpectInspectorFails(std::chrono::milliseconds bound = kRunBound) {
    auto run = RunToExit(Options(kInspect, Env()), bound);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(ExitCode(*run), 1) << plek::testing::DescribeWaitStatus(run->wait_status());
    ExpectListFailureReport(run->Stdout());
    EXPECT_THAT(run->Stderr(), ::testing::HasSubstr(server().BaseUrl()));
  }
};

// `graph` without the record of workflow key `id` in `list`.
Json Without(Json graph, const std::string& list, const std::string& id) {
  Json kept = Json::array();
  bool found = false;
  for (const auto& record : graph[list]) {
    if (record["ID"] == id) {
      found = true;
    } else {
      kept.push_back(record);
    }
  }
  EXPECT_TRUE(found) << id << " is not in the baseline's " << list;
  graph[list] = kept;
  return graph;
}

void ExpectGraphEq(const Json& actual, const Json& expected) {
  EXPECT_EQ(actual, expected) << "printed:\n"
                              << actual.dump(2) << "\nexpected:\n"
                              << expected.dump(2);
}

TEST_F(FaultTest, AFailingComponentIsLeftOutAndTheOthersLoad) {
  const Json baseline = Baseline();
  static const struct {
    const char* name;
    const char* path;
    Rule rule;
    const char* list;
    const char* id;
  } kCases[] = {
      {"connection closed in the middle of the body",
       kDetectPath,
       {.fault = Fault::kCutBody, .cut_at = 60},
       "Computings",
       "detect"},
      {"connection closed before any answer",
       kOcrPath,
       {.fault = Fault::kDrop},
       "Computings",
       "ocr"},
      {"gzip body that is not gzip", kDcPath, {.corrupt_gzip = true}, "Datacenters", "dc"},
      {"gzip body cut short",
       kCamPath,
       {.gzip = true, .fault = Fault::kCutBody, .cut_at = 30},
       "Datas",
       "cam"},
      {"redirect loop", kStorePath, catalog_server::Redirect(kStorePath), "Storages", "store"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    plek::testing::TempDir wd;
    server().ClearRules();
    server().SetRule(c.path, c.rule);

    auto options = Options(kScheduler, Env());
    options.cwd = wd.path();
    auto run = ExpectServiceLoadsAll(options);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(ReadFile(wd.path() + "/graph.xml"), SampleDiagram("test-alpr"));

    ExpectGraphEq(InspectGraph(), Without(baseline, c.list, c.id));
  }
}

TEST_F(FaultTest, AListAnswerThatBreaksOffIsFatal) {
  static const struct {
    const char* name;
    Rule rule;
  } kCases[] = {
      {"body cut short", {.fault = Fault::kCutBody, .cut_at = 100}},
      {"body cut before its first byte", {.fault = Fault::kCutBody, .cut_at = 0}},
      {"connection closed before any answer", {.fault = Fault::kDrop}},
      {"redirect loop", catalog_server::Redirect(kListPath)},
      {"gzip body that is not gzip", {.corrupt_gzip = true}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server().SetRule(kListPath, c.rule);
    ExpectServiceFatal();
    ExpectInspectorFails();
  }
}

// Answers that never come, against the loading that the service and the inspector share, with a
// short silence bound handed in; e2e_slow_test.cpp waits out the real bound once.
class StallTest : public E2eTest {
 protected:
  static constexpr std::chrono::milliseconds kStall{300};

  // A Graph as the programs use it, with the short bound.
  static void WithShortBound(graph::Graph* g) {
    g->ws = http::HttpQuery(http::Limits{.stall = kStall});
  }

  // The IDs of each list after loading "test-alpr" from the current catalog, in a directory of
  // its own.
  std::vector<std::vector<std::string>> LoadedIds() {
    plek::testing::TempDir wd;
    graph::testing::ScopedChdir in(wd.path());
    graph::Graph g;
    WithShortBound(&g);
    graph::WorkspaceList list;
    const Status listed = g.GetGraphList(server().BaseUrl(), &list);
    EXPECT_THAT(listed, IsOk());
    (void)g.LoadFrom(list["test-alpr"]);
    EXPECT_EQ(ReadFile(wd.path() + "/graph.xml"), SampleDiagram("test-alpr"));
    std::vector<std::vector<std::string>> ids(4);
    for (const auto& r : g.Computings) ids[0].push_back(r.ID);
    for (const auto& r : g.Datacenters) ids[1].push_back(r.ID);
    for (const auto& r : g.Datas) ids[2].push_back(r.ID);
    for (const auto& r : g.Storages) ids[3].push_back(r.ID);
    return ids;
  }
};

TEST_F(StallTest, AListAnswerThatNeverComesFailsTheList) {
  static const struct {
    const char* name;
    Rule rule;
  } kCases[] = {
      {"no answer", {.fault = Fault::kStall}},
      {"silent halfway through the body", {.fault = Fault::kStallBody, .cut_at = 100}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server().SetRule(kListPath, c.rule);
    graph::Graph g;
    WithShortBound(&g);
    graph::WorkspaceList list;
    const Status s = g.GetGraphList(server().BaseUrl(), &list);
    EXPECT_FALSE(s.ok());
    EXPECT_THAT(s.message(), ::testing::HasSubstr("no data received for 300 ms"));
    EXPECT_TRUE(list.empty());
  }
}

TEST_F(StallTest, AComponentAnswerThatNeverComesIsDropped) {
  const auto all = LoadedIds();
  ASSERT_EQ(all[0], (std::vector<std::string>{"detect", "ocr"}));
  static const struct {
    const char* name;
    Rule rule;
  } kCases[] = {
      {"no answer", {.fault = Fault::kStall}},
      {"silent halfway through the body", {.fault = Fault::kStallBody, .cut_at = 40}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server().ClearRules();
    server().SetRule(kOcrPath, c.rule);
    server().ClearRequests();
    auto expected = all;
    expected[0] = {"detect"};
    EXPECT_EQ(LoadedIds(), expected);
    for (const auto& path : kAlprComponentPaths) {
      EXPECT_TRUE(Requested(server(), path)) << path << " not asked for";
    }
  }
}

// Oversized record answers: one that says so in its Content-Length, and a small gzip body that
// inflates past the cap, which the client can only find out while reading it. The record cap
// holds, not the workspace list's.
std::vector<std::pair<const char*, Rule>> OversizedAnswers() {
  return {
      {"Content-Length over the cap", {.body_size = catalog::kMaxRecordBodyBytes + 1}},
      {"gzip inflating past the cap",
       {.body = GzipOfFill(http::kMaxBodyBytes + 1), .headers = {{"Content-Encoding", "gzip"}}}},
  };
}

TEST_F(FaultTest, ABodyOverTheCapIsDroppedWithMemoryBounded) {
  for (const auto& [name, rule] : OversizedAnswers()) {
    SCOPED_TRACE(name);
    plek::testing::TempDir wd;
    server().SetRule(kOcrPath, rule);
    auto options = Options(kScheduler, Env());
    options.cwd = wd.path();
    std::uint64_t peak = 0;
    auto run = ExpectServiceLoadsAll(options, kStallRunBound,
                                     [&](Process& p) { peak = p.PeakResidentBytes().value_or(0); });
    ASSERT_NE(run, nullptr);
    ASSERT_NE(peak, 0u) << "no VmHWM";
    RecordProperty(std::string("peak_resident_bytes, ") + name, std::to_string(peak));
    // The process, the record cap's body and its growth, under ASan's quarantine too: far below
    // what the list's cap would let one answer take.
    EXPECT_LT(peak, http::kMaxBodyBytes / 8) << "peak resident size " << peak;
    EXPECT_EQ(ReadFile(wd.path() + "/graph.xml"), SampleDiagram("test-alpr"));
  }
}

TEST_F(FaultTest, ABodyOverTheCapIsDroppedByTheInspector) {
  const Json baseline = Baseline();
  for (const auto& [name, rule] : OversizedAnswers()) {
    SCOPED_TRACE(name);
    server().SetRule(kOcrPath, rule);
    ExpectGraphEq(InspectGraph(kStallRunBound), Without(baseline, "Computings", "ocr"));
  }
}

TEST_F(FaultTest, ABodyOfExactlyTheCapIsRead) {
  const Json baseline = Baseline();
  server().SetRule(kOcrPath, {.body_size = catalog::kMaxRecordBodyBytes});
  // The body is not JSON, so the record holds the workflow's own values alone.
  Json expected = baseline;
  expected["Computings"][1] = {
      {"ID", "ocr"},
      {"name", "plate-reader-eu"},
      {"execution_requirements",
       {{"cpus", 0},
        {"gpus", 0},
        {"ram", 0},
        {"parallel", false},
        {"scaling_model", 0},
        {"disk_io", ""}}},
      {"environment", Json::array({"OCR_ENGINE=lstm", "REGION=eu"})},
  };
  ExpectGraphEq(InspectGraph(kStallRunBound), expected);
}

TEST_F(FaultTest, AGraphXmlThatCannotBeWrittenStopsNothing) {
  const Json baseline = Baseline();
  static const struct {
    const char* name;
    std::function<void(const std::string& path)> make;
    std::function<bool(const std::string& path)> unchanged;
  } kCases[] = {
      {"a link to a full disk",
       [](const std::string& p) { (void)!::symlink("/dev/full", p.c_str()); },
       [](const std::string& p) {
         return std::filesystem::is_symlink(p) && std::filesystem::read_symlink(p) == "/dev/full";
       }},
      {"a directory",
       [](const std::string& p) {
         ::mkdir(p.c_str(), 0755);
         std::ofstream(p + "/inside") << "kept";
       },
       [](const std::string& p) { return IsDirectory(p) && ReadFile(p + "/inside") == "kept"; }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    plek::testing::TempDir wd;
    const std::string path = wd.path() + "/graph.xml";
    c.make(path);
    auto options = Options(kScheduler, Env());
    options.cwd = wd.path();
    ASSERT_NE(ExpectServiceLoadsAll(options), nullptr);
    EXPECT_TRUE(c.unchanged(path));
    EXPECT_TRUE(IsDirectory(wd.path() + "/argo_workflows"));

    options.program = kInspect;
    auto inspect = RunToExit(options);
    ASSERT_NE(inspect, nullptr);
    EXPECT_EQ(ExitCode(*inspect), 0) << inspect->Stderr();
    const Json printed = Json::parse(inspect->Stdout(), nullptr, false);
    ASSERT_TRUE(printed.is_object()) << inspect->Stdout();
    ExpectGraphEq(printed["graph"], baseline);
    EXPECT_TRUE(c.unchanged(path));
  }
}

TEST_F(FaultTest, WithStandardOutputGoneTheServiceStillLoads) {
  static const struct {
    const char* name;
    plek::testing::StdoutMode mode;
    int error;
  } kCases[] = {
      {"standard output closed", plek::testing::StdoutMode::kClosed, EBADF},
      {"reader of standard output gone", plek::testing::StdoutMode::kReaderGone, EPIPE},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    plek::testing::TempDir wd;
    auto options = Options(kScheduler, Env());
    options.cwd = wd.path();
    options.stdout_mode = c.mode;
    auto run = ExpectServiceLoadsAll(options);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(ReadFile(wd.path() + "/graph.xml"), SampleDiagram("test-alpr"));
    EXPECT_TRUE(IsDirectory(wd.path() + "/argo_workflows"));
    EXPECT_EQ(RequestPaths(server()).front(), kListPath);

    // "Created argo_workflows/" could not be written: one diagnostic beside the names, with the
    // error's text.
    std::vector<std::string> diagnostics;
    for (const auto& line : SplitLines(run->Stderr())) {
      if (line != "test-alpr" && line != "traffic-counting" && line != "face-blur") {
        diagnostics.push_back(line);
      }
    }
    ASSERT_EQ(diagnostics.size(), 1u) << run->Stderr();
    EXPECT_THAT(diagnostics[0], ::testing::HasSubstr(strerror(c.error)));
  }
}

TEST_F(FaultTest, WithStandardOutputGoneTheFatalExitStillHappens) {
  DeadPort dead;
  ASSERT_NE(dead.port(), 0);
  for (const auto mode :
       {plek::testing::StdoutMode::kClosed, plek::testing::StdoutMode::kReaderGone}) {
    SCOPED_TRACE(mode == plek::testing::StdoutMode::kClosed ? "closed" : "reader gone");
    auto options = Options(kScheduler, Env({}, dead.Url()));
    options.stdout_mode = mode;
    auto run = RunToExit(options);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(ExitCode(*run), 1) << plek::testing::DescribeWaitStatus(run->wait_status());
    EXPECT_EQ(SplitLines(run->Stderr()).size(), 1u) << "one diagnostic for the fatal line:\n"
                                                    << run->Stderr();
  }
}

// The sample catalog served byte for byte, with one component's answer given as `folded`; with
// `keep_alive` every answer keeps its connection open, else each closes it. Every other answer
// carries a few headers, so the folded one follows an answer with headers.
std::unique_ptr<plek::testing::ScriptedServer> FoldingCatalog(std::string folded_path,
                                                              std::string folded, bool keep_alive) {
  return std::make_unique<plek::testing::ScriptedServer>(plek::testing::ScriptedServer::KeepAlive{
      [=](int fd, std::string_view head, const std::atomic<bool>&) {
        const size_t start = head.find(' ') + 1;
        const std::string path(head.substr(start, head.find(' ', start) - start));
        if (path == folded_path) return plek::testing::SendAll(fd, folded) && keep_alive;
        const std::string file = kSampleCatalog + (path == kListPath ? "/workspace_list.json"
                                                                     : path.substr(3) + ".json");
        const std::optional<std::string> body = ReadFile(file);
        const std::string status = body ? "200 OK" : "404 Not Found";
        const std::string text = body.value_or("{}");
        return plek::testing::SendAll(
                   fd, "HTTP/1.1 " + status +
                           "\r\nContent-Type: application/json\r\nSet-Cookie: s=1\r\n"
                           "X-Served-By: test\r\n" +
                           (keep_alive ? "" : "Connection: close\r\n") +
                           "Content-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text) &&
               keep_alive;
      }});
}

// libcurl 7.88 unfolds a folded first field line onto the last header of the transfer before,
// freed by then: neither program may crash or lose more than that one component.
TEST_F(FaultTest, AFoldedFirstFieldLineLeavesThatComponentOut) {
  static const struct {
    const char* name;
    const char* head;
    const char* error;  // In the component's error.
  } kCases[] = {
      {"a tab", "HTTP/1.1 200 OK\r\n\tX-Folded: yes\r\n", "first field line is folded"},
      {"a space", "HTTP/1.1 200 OK\r\n X-Folded: yes\r\n", "first field line is folded"},
      // libcurl refuses that one in its own words.
      {"a folded empty line", "HTTP/1.1 200 OK\r\n \r\n", "Header without colon"},
      {"before other fields", "HTTP/1.1 200 OK\r\n\tX-Folded: yes\r\nSet-Cookie: f=1\r\n",
       "first field line is folded"},
  };
  const std::string record = R"({"name": "folded"})";
  for (const bool keep_alive : {true, false}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (keep_alive ? ", same connection" : ", new connection"));
      const auto catalog =
          FoldingCatalog(kOcrPath,
                         std::string(c.head) + "Content-Length: " + std::to_string(record.size()) +
                             "\r\n\r\n" + record,
                         keep_alive);
      ASSERT_NE(catalog->port(), 0);

      auto inspect = RunToExit(Options(kInspect, Env({}, catalog->BaseUrl())));
      ASSERT_NE(inspect, nullptr);
      EXPECT_EQ(ExitCode(*inspect), 0)
          << plek::testing::DescribeWaitStatus(inspect->wait_status()) << "\n"
          << inspect->Stderr();
      const Json printed = Json::parse(inspect->Stdout(), nullptr, /*allow_exceptions=*/false);
      ASSERT_TRUE(printed.is_object()) << inspect->Stdout() << inspect->Stderr();
      std::vector<std::string> outcomes;
      for (const auto& component : printed["report"]["components"]) {
        outcomes.push_back(component["id"].get<std::string>() + " " +
                           component["outcome"].get<std::string>());
        if (component["id"] == "ocr") {
          EXPECT_THAT(component.value("error", ""), ::testing::HasSubstr(c.error));
        }
      }
      EXPECT_THAT(outcomes, UnorderedElementsAre("detect loaded", "ocr left out", "dc loaded",
                                                 "cam loaded", "store loaded"));

      plek::testing::TempDir wd;
      auto options = Options(kScheduler, Env({}, catalog->BaseUrl()));
      options.cwd = wd.path();
      auto service = RunService(options);
      ASSERT_NE(service, nullptr);
      EXPECT_EQ(ReadFile(wd.path() + "/graph.xml"), SampleDiagram("test-alpr"));
    }
  }
}

}  // namespace
}  // namespace plek::e2e
