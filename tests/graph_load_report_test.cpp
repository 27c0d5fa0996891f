// The load report against the project's catalog server: what each component's request saw, why
// one was left out or skipped, what its decoding found, which link ends name no component; and
// the diagram file written only where the caller asks.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "catalog_server/catalog_server.h"
#include "graph/graph.h"
#include "support/catalog_test_server.h"
#include "support/file_text.h"
#include "support/graph_catalog_case.h"
#include "support/graph_scoped.h"

namespace plek::graph {
namespace {

using catalog::ResourceKind;
using catalog_server::CatalogServer;
using catalog_server::Fault;
using catalog_server::Rule;
using plek::testing::Json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The empty workspace list lets Connect succeed without any component being known. A test sets the
// rules for its records, connects, then loads a document and reads the LoadReport beside the graph
// and the server's request log.
class LoadReportTest : public plek::testing::GraphCatalogCase {
 protected:
  void SetUp() override {
    GraphCatalogCase::SetUp();
    // The path has its rule before a test runs, because Connect asks for it. A test that needs
    // another list, such as a padded one, sets the rule again before it connects.
    server_.SetRule("/v1/workspace/list", Json(R"({"Workflows":{}})"));
  }

  // Connects a client with `limits` to the server's empty workspace list.
  void Connect(http::Limits limits = {}) {
    // The client is replaced before the list request, so `limits` already hold for that request.
    // The record requests of a later load take their bounds from LoadOptions instead.
    graph_.ws = http::HttpQuery(limits);
    ConnectToList();
  }
};

// Progress comes before the first request and after each component, whatever became of it, and
// counts the components of every kind object up front; a null kind has none. Each component's
// start is told between the progress call before it and its request, skipped ones included.
TEST_F(LoadReportTest, ProgressCountsEveryComponentAsItIsHandled) {
  server_.SetRule("/v1/computing/ok", Json(R"({"name":"fine"})"));
  server_.SetRule("/v1/storage/gone", Json(R"({"error":"not found"})", 404));
  Connect();

  struct Call {
    size_t handled;
    size_t total;
    size_t requests;  // served when it was called
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
  LoadOptions options;
  options.diagram_path.clear();
  options.progress = [&](size_t handled, size_t total) {
    calls.push_back({handled, total, server_.Requests().size()});
  };
  struct Started {
    ResourceKind kind;
    std::string key;
    size_t requests;        // served when it was called
    size_t progress_calls;  // made before it
    bool operator==(const Started&) const = default;
  };
  std::vector<Started> started;
  options.component_started = [&](ResourceKind kind, std::string_view key) {
    started.push_back({kind, std::string(key), server_.Requests().size(), calls.size()});
  };
  LoadReport report;
  ASSERT_TRUE(graph_
                  .LoadFrom(R"({"data": null,
    "computing": {"a": {"referenceID": "ok"}, "skip": {}},
    "storage": {"b": {"referenceID": "gone"}}})",
                            options, &report)
                  .ok());
  EXPECT_EQ(calls, (std::vector<Call>{{0, 3, 0}, {1, 3, 1}, {2, 3, 1}, {3, 3, 2}}));
  EXPECT_EQ(started, (std::vector<Started>{{ResourceKind::kComputing, "a", 0, 1},
                                           {ResourceKind::kComputing, "skip", 1, 2},
                                           {ResourceKind::kStorage, "b", 1, 3}}));
  EXPECT_EQ(report.components.size(), 3u);

  // Without components there is still the first call, so a caller learns the load began.
  calls.clear();
  ASSERT_TRUE(graph_.LoadFrom("{}", options, &report).ok());
  EXPECT_EQ(calls, (std::vector<Call>{{0, 0, 2}}));
  EXPECT_EQ(started.size(), 3u) << "no component, no start";
}

// The document names the kinds in the reverse of the load order. The report must come out as
// computing, datacenter, data, storage, and in document order within a kind.
TEST_F(LoadReportTest, EachComponentInLoadOrderWithWhatItsRequestSaw) {
  const std::string ok_body = R"({"name":"fine"})";
  server_.SetRule("/v1/computing/ok", Json(ok_body));
  // Following this redirect costs a second request, so "moved" shows up as one report entry with
  // one redirect but two paths in the server's log.
  server_.SetRule("/v1/computing/moved", catalog_server::Redirect("/v1/computing/ok"));
  Rule drop;
  // A dropped connection gives no answer at all, so this request is made and yet ends with status
  // 0.
  drop.fault = Fault::kDrop;
  server_.SetRule("/v1/datacenter/gone", drop);
  // A number for the name is a type mismatch. The answer's decoding reports that member, and the
  // component is loaded all the same.
  server_.SetRule("/v1/data/odd", Json(R"({"name":5,"location":"x","protocol":[1]})"));
  server_.SetRule("/v1/storage/missing", Json(R"({"error":"not found"})", 404));
  Connect();

  LoadReport report;
  ASSERT_TRUE(graph_
                  .LoadFrom(R"({
    "storage": {"st": {"referenceID": "missing"}},
    "data": {"odd": {"referenceID": "odd", "size": "big"}},
    "datacenter": {"gone": {"referenceID": "gone"}, "dot": {"referenceID": ".."}},
    "computing": {"plain": {"referenceID": "ok"}, "moved": {"referenceID": "moved"},
                  "none": {}, "number": {"referenceID": 7}, "empty": {"referenceID": ""}}
  })",
                            LoadOptions(), &report)
                  .ok());

  // A component without a usable referenceID is skipped. One with an id that could not be fetched
  // is left out, whether its request failed ("gone") or its id was refused before sending ("dot").
  // An HTTP error status is still an answer, so the 404 of "st" counts as loaded.
  static const struct {
    ResourceKind kind;
    const char* id;
    const char* catalog_id;
    ComponentOutcome outcome;
    // False where no request was sent. The report then holds no request record, and the row's
    // status and redirects are not compared.
    bool requested;
    long status;
    int redirects;
    // A "?" asks for some error text without fixing its words, as for the dropped connection.
    // Other texts are matched as a part of the message.
    const char* error;  // a part of it; empty for none
    const char* answer_decode;
    const char* overlay_decode;
  } kWant[] = {
      {ResourceKind::kComputing, "plain", "ok", ComponentOutcome::kLoaded, true, 200, 0, "", "ok",
       "ok"},
      {ResourceKind::kComputing, "moved", "moved", ComponentOutcome::kLoaded, true, 200, 1, "",
       "ok", "ok"},
      {ResourceKind::kComputing, "none", "", ComponentOutcome::kSkipped, false, 0, 0,
       "no \"referenceID\"", "ok", "ok"},
      {ResourceKind::kComputing, "number", "", ComponentOutcome::kSkipped, false, 0, 0, "not text",
       "ok", "ok"},
      {ResourceKind::kComputing, "empty", "", ComponentOutcome::kSkipped, false, 0, 0, "empty",
       "ok", "ok"},
      {ResourceKind::kDatacenter, "gone", "gone", ComponentOutcome::kLeftOut, true, 0, 0, "?", "ok",
       "ok"},
      {ResourceKind::kDatacenter, "dot", "..", ComponentOutcome::kLeftOut, false, 0, 0,
       "dot segment", "ok", "ok"},
      {ResourceKind::kData, "odd", "odd", ComponentOutcome::kLoaded, true, 200, 0, "",
       "type mismatch at name", "ok"},
      {ResourceKind::kStorage, "st", "missing", ComponentOutcome::kLoaded, true, 404, 0, "", "ok",
       "ok"},
  };
  // Fatal, because the loop below uses the table's index on the report and would run past its end
  // if components were missing.
  ASSERT_EQ(report.components.size(), std::size(kWant));
  for (size_t i = 0; i < std::size(kWant); ++i) {
    const auto& want = kWant[i];
    const ComponentReport& got = report.components[i];
    SCOPED_TRACE(want.id);
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.workflow_id, want.id);
    EXPECT_EQ(got.catalog_id, want.catalog_id);
    // Comparing the names makes a failure print the two outcomes as words.
    EXPECT_STREQ(OutcomeName(got.outcome), OutcomeName(want.outcome));
    // Also fatal on a mismatch, which protects the unguarded use of the first component's request
    // after the loop.
    ASSERT_EQ(got.request.has_value(), want.requested);
    if (got.request.has_value()) {
      EXPECT_EQ(got.request->status, want.status);
      EXPECT_EQ(got.request->redirects, want.redirects);
    }
    // Three cases: an empty want demands an empty error, a text must appear within it, and "?"
    // accepts whatever is not empty.
    if (std::string(want.error).empty()) {
      EXPECT_EQ(got.error, "");
    } else if (std::string(want.error) != "?") {
      EXPECT_THAT(got.error, HasSubstr(want.error));
    } else {
      EXPECT_FALSE(got.error.empty());
    }
    EXPECT_EQ(got.answer_decode.ToString(), want.answer_decode);
    EXPECT_EQ(got.overlay_decode.ToString(), want.overlay_decode);
  }
  // The first entry is "plain", fetched without a redirect, so its byte count is exactly the
  // length of the body set above.
  EXPECT_EQ(report.components[0].request->bytes, ok_body.size());
  // A record of data has no "size": in the overlay it is an unknown member, not a mismatch. The
  // client may send a request again once over a fresh connection when a kept one was dropped.
  std::vector<std::string> paths = RequestedPaths();
  // std::unique drops only neighbouring repeats. A resent request collapses into one entry, while
  // the two visits to /v1/computing/ok stay apart because "moved" lies between them. The id ".."
  // leaves no trace here, since nothing was sent for it.
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  EXPECT_THAT(paths, ElementsAre("/v1/computing/ok", "/v1/computing/moved", "/v1/computing/ok",
                                 "/v1/datacenter/gone", "/v1/data/odd", "/v1/storage/missing"));
  // Only "plain" and "moved" reach the graph. The three skipped components are in the report
  // alone.
  EXPECT_EQ(graph_.Computings.size(), 2u);
  EXPECT_THAT(graph_.Datacenters, IsEmpty());
}

// The catalog's answer and the workflow's own object are decoded one after the other into the same
// record, and each has its own result in the report.
TEST_F(LoadReportTest, OverlayMismatchIsItsOwn) {
  server_.SetRule("/v1/storage/s", Json(R"({"name":"S","size":3})"));
  Connect();
  LoadReport report;
  ASSERT_TRUE(graph_
                  .LoadFrom(R"({"storage":{"s":{"referenceID":"s","size":"big","encryption":1}}})",
                            LoadOptions(), &report)
                  .ok());
  ASSERT_EQ(report.components.size(), 1u);
  EXPECT_TRUE(report.components[0].answer_decode.ok());
  EXPECT_EQ(report.components[0].overlay_decode.ToString(), "type mismatch at size");
  ASSERT_EQ(graph_.Storages.size(), 1u);
  // The mismatched "big" does not touch the member, so the 3 from the catalog's answer stays.
  EXPECT_EQ(graph_.Storages[0].NEW.Size, 3u);
}

// Dots are not percent-encoded, so "." or ".." as a path segment would be resolved away and the
// request would reach another path. Such ids are refused before anything is sent.
TEST_F(LoadReportTest, DotSegmentIdsSendNothingAndAddNothing) {
  Connect();
  const json::Result input = json::Parse(R"({"name":"x"})");
  for (const char* id : {".", ".."}) {
    SCOPED_TRACE(id);
    // The direct Add calls refuse the id themselves, so the check does not depend on LoadFrom.
    EXPECT_FALSE(graph_.AddComputingModel(id, input, "c").ok());
    EXPECT_FALSE(graph_.AddDatacenterModel(id, input, "dc").ok());
    EXPECT_FALSE(graph_.AddDataModel(id, input, "d").ok());
    EXPECT_FALSE(graph_.AddStorageModel(id, input, "s").ok());
  }
  // The refused id of "a" costs just that component: the load returns ok and goes on to "b". Three
  // dots make an ordinary segment.
  ASSERT_TRUE(
      graph_.LoadFrom(R"({"data":{"a":{"referenceID":"."},"b":{"referenceID":"..."}}})").ok());
  EXPECT_THAT(RequestedPaths(), ElementsAre("/v1/data/..."));
  // No rule exists for "/v1/data/...", so the server answers 404, and "b" is still added.
  ASSERT_EQ(graph_.Datas.size(), 1u);
  EXPECT_EQ(graph_.Datas[0].ID, "b");
  EXPECT_THAT(graph_.Computings, IsEmpty());
}

// An end dangles when its id is not that of a component in the graph. Being named in the document
// is not enough: "skip" has no referenceID and "lost" fails its request.
TEST_F(LoadReportTest, LinkEndsThatNameNoComponent) {
  server_.SetRule("/v1/computing/c", Json("{}"));
  Rule drop;
  drop.fault = Fault::kDrop;
  server_.SetRule("/v1/data/gone", drop);
  Connect();
  // A component of an earlier load counts: it is in the graph.
  ASSERT_TRUE(graph_.LoadFrom(R"({"computing":{"earlier":{"referenceID":"c"}}})").ok());
  LoadReport report;
  ASSERT_TRUE(graph_
                  .LoadFrom(R"({"computing":{"a":{"referenceID":"c"},"skip":{}},
                                "data":{"lost":{"referenceID":"gone"}},
                                "link":{"ok":{"source":"a","destination":"earlier"},
                                        "to-lost":{"source":"a","destination":"lost"},
                                        "both":{"source":"skip","destination":"nowhere"},
                                        "blank":{}}})",
                            LoadOptions(), &report)
                  .ok());
  std::vector<std::string> got;
  for (const auto& d : report.dangling_links)
    got.push_back(d.link_id + " " + d.end + " " + d.missing);
  // Links are reported by id order and not document order, with the source before the destination.
  // "blank" has two empty ends and gives two entries; "to-lost" gives one, as its source "a"
  // loaded; "ok" gives none.
  EXPECT_THAT(got, ElementsAre("blank source ", "blank destination ", "both source skip",
                               "both destination nowhere", "to-lost destination lost"));
}

TEST_F(LoadReportTest, DiagramGoesOnlyWhereAsked) {
  Connect();
  LoadReport report;
  ASSERT_TRUE(
      graph_.LoadFrom(R"({"MxgraphXML":"%3Ca%2F%3E"})", LoadOptions{.diagram_path = ""}, &report)
          .ok());
  EXPECT_EQ(plek::testing::ModeOf(dir_.File("graph.xml")), -1);
  EXPECT_TRUE(report.diagram.ok());

  ASSERT_TRUE(graph_
                  .LoadFrom(R"({"MxgraphXML":"%3Ca%2F%3E"})",
                            LoadOptions{.diagram_path = dir_.File("other.xml")}, &report)
                  .ok());
  EXPECT_EQ(plek::testing::ReadFile(dir_.File("other.xml")), "<a/>");
  EXPECT_EQ(plek::testing::ModeOf(dir_.File("graph.xml")), -1);

  ASSERT_TRUE(
      graph_.LoadFrom(R"({"MxgraphXML":"x"})", LoadOptions{.diagram_path = dir_.path()}, &report)
          .ok());
  EXPECT_FALSE(report.diagram.ok());
  EXPECT_THAT(report.diagram.message(), HasSubstr(dir_.path()));
}

TEST_F(LoadReportTest, BrokenDiagramEscapeLeavesAnEmptyReport) {
  server_.SetRule("/v1/data/d", Json("{}"));
  Connect();
  LoadReport report;
  // A leftover entry from an earlier use of the report. It has to be gone afterwards even though
  // the load fails at once.
  report.components.emplace_back();
  // "%zz" is no valid escape, and this is found before any component is requested or any link is
  // examined.
  EXPECT_FALSE(graph_
                   .LoadFrom(R"({"MxgraphXML":"%zz","data":{"d":{"referenceID":"d"}},
                                 "link":{"l":{"source":"x"}}})",
                             LoadOptions(), &report)
                   .ok());
  EXPECT_THAT(report.components, IsEmpty());
  // The source "x" names no component and would be listed here had the load reached the links.
  EXPECT_THAT(report.dangling_links, IsEmpty());
  EXPECT_THAT(server_.Requests(), IsEmpty());
}

// A record is about a kilobyte: its request has bounds of its own, far below the workspace
// list's, which a load takes from its options. Only the record's bound can end each case: the
// list is larger than the record cap, and the client's silence bound is far longer (a load that
// missed the record's bound would end there, not hang).
TEST_F(LoadReportTest, RecordRequestsHaveTheirOwnBounds) {
  static const struct {
    const char* name;
    Rule big;
    catalog::RecordLimits record;
    const char* error;
  } kCases[] = {
      {"a body past the record cap",
       Json(R"({"name":")" + std::string(4000, 'n') + "\"}"),
       {.max_body_bytes = 1000},
       "limit of 1000 bytes"},
      {"an answer that outlasts the record's whole-request bound",
       {.fault = Fault::kStall},
       {.request = std::chrono::milliseconds(300)},
       "request not done within 300 ms, redirects included"},
  };
  // Just over 4000 bytes: above the record cap of 1000 and well below the client's cap of 100000.
  // The list can therefore be fetched while the same cap on a record ends "big".
  const std::string padded = R"({"Workflows":{},"pad":")" + std::string(4000, 'p') + "\"}";
  server_.SetRule("/v1/workspace/list", Json(padded));
  server_.SetRule("/v1/computing/small", Json(R"({"name":"s"})"));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server_.SetRule("/v1/computing/big", c.big);
    // Loads append to the graph's lists, so each case needs a new graph for the size check at its
    // end to hold.
    graph_ = Graph();
    // The silence bound of 5 seconds is far above the record's 300 ms, so the error text tells
    // which of the two bounds ended the stalled request.
    Connect(http::Limits{.stall = std::chrono::seconds(5), .max_body_bytes = 100000});
    LoadOptions options;
    options.diagram_path.clear();
    options.record = c.record;
    LoadReport report;
    ASSERT_TRUE(graph_
                    .LoadFrom(R"({"computing":{"big":{"referenceID":"big"},
                                               "small":{"referenceID":"small"}}})",
                              options, &report)
                    .ok());
    ASSERT_EQ(report.components.size(), 2u);
    // The record that broke its bound is left out, and the load carries on with "small" under the
    // same bounds.
    EXPECT_EQ(report.components[0].outcome, ComponentOutcome::kLeftOut);
    EXPECT_THAT(report.components[0].error, HasSubstr(c.error));
    EXPECT_EQ(report.components[1].outcome, ComponentOutcome::kLoaded);
    ASSERT_EQ(graph_.Computings.size(), 1u);
    EXPECT_EQ(graph_.Computings[0].ID, "small");
  }
}

// Each loaded component's key finds its own record, after a first load and past components that
// were skipped, left out by their request or left out for a record past its bound; the others
// name no record.
TEST_F(LoadReportTest, EachLoadedComponentsKeyFindsItsRecord) {
  server_.SetRule("/v1/computing/c", Json(R"({"name":"C"})"));
  server_.SetRule("/v1/datacenter/dc", Json(R"({"name":"DC"})"));
  server_.SetRule("/v1/data/d", Json(R"({"name":"D"})"));
  std::string gpus = "0";
  for (int i = 1; i < 20; ++i) gpus += ",0";
  server_.SetRule("/v1/datacenter/huge", Json(R"({"name":"H","gpu":[)" + gpus + "]}"));
  server_.SetRule("/v1/storage/s", Json(R"({"name":"S"})"));
  Rule drop;
  drop.fault = Fault::kDrop;
  server_.SetRule("/v1/storage/gone", drop);
  Connect();
  ASSERT_TRUE(graph_
                  .LoadFrom(R"({"computing":{"first":{"referenceID":"c"}},
                                  "storage":{"first-s":{"referenceID":"s"}}})")
                  .ok());

  LoadOptions options;
  options.diagram_path.clear();
  // Room for 16 of a datacenter's "gpu" elements: "huge" gives 20.
  options.max_record_list_bytes = 16 * sizeof(models::DatacenterGpuModel);
  LoadReport report;
  ASSERT_TRUE(graph_
                  .LoadFrom(R"({"computing":{"skip":{},"c1":{"referenceID":"c"},
                                             "c2":{"referenceID":"c"}},
                                "datacenter":{"big":{"referenceID":"huge"},
                                              "dc1":{"referenceID":"dc"}},
                                "data":{"d1":{"referenceID":"d"}},
                                "storage":{"lost":{"referenceID":"gone"},
                                           "s1":{"referenceID":"s"}}})",
                            options, &report)
                  .ok());

  static const struct {
    const char* id;
    bool loaded;
    size_t index;  // in its kind's list, when loaded
  } kWant[] = {
      {"skip", false, 0}, {"c1", true, 1}, {"c2", true, 2},    {"big", false, 0},
      {"dc1", true, 0},   {"d1", true, 0}, {"lost", false, 0}, {"s1", true, 1},
  };
  ASSERT_EQ(report.components.size(), std::size(kWant));
  for (size_t i = 0; i < std::size(kWant); ++i) {
    const auto& want = kWant[i];
    const ComponentReport& c = report.components[i];
    SCOPED_TRACE(want.id);
    ASSERT_EQ(c.workflow_id, want.id);
    ASSERT_EQ(c.outcome == ComponentOutcome::kLoaded, want.loaded) << c.error;
    std::string found_id = "(none)";
    const bool found =
        graph_.WithComponent(c.key(), [&found_id](const auto& r) { found_id = r.ID; });
    if (!want.loaded) {
      EXPECT_EQ(c.index, kNoIndex);
      EXPECT_FALSE(found);
      continue;
    }
    EXPECT_EQ(c.index, want.index);
    EXPECT_TRUE(found);
    EXPECT_EQ(found_id, want.id);
  }
}

// The value a mismatch quotes: whole when short, cut when long, and only the value itself.
TEST(FoundValueTest, ShortValuesWholeLongOnesCut) {
  // With its quotes the text is 62 bytes long, more than kFoundBytes, so it has to be cut.
  const std::string long_text = "\"" + std::string(60, 'a') + "\"";
  const struct {
    const char* name;
    std::string text;
    // Where the value starts in the text. In {"price":"free"... the name takes bytes 1 to 7 and
    // the colon byte 8, so the value starts at 9. An offset equal to the length finds nothing and
    // gives an empty string.
    size_t offset;
    std::string want;
  } kCases[] = {
      {"a text among members", R"({"price":"free","name":"x"})", 9, R"("free")"},
      {"a list", R"({"a":[1, 2] })", 5, "[1, 2]"},
      {"a long text", "{\"a\":" + long_text + "}", 5, long_text.substr(0, kFoundBytes) + "..."},
      {"past the end", "{}", 2, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FoundValue(c.text, c.offset), c.want);
  }
}

}  // namespace
}  // namespace plek::graph
