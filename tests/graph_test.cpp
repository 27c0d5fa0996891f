// The graph against the project's catalog server over loopback: the workspace list, and workflow
// loading with its diagram file, catalog requests, overlay and links.
#include "graph/graph.h"

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "catalog_server/catalog_server.h"
#include "support/catalog_test_server.h"
#include "support/file_text.h"
#include "support/graph_catalog_case.h"
#include "support/graph_scoped.h"
#include "support/status_matchers.h"

namespace plek::models {

// Failures show records as their JSON form.
void PrintTo(const Link& r, std::ostream* os) { *os << json::Encode(r); }
// Googletest finds these overloads by argument-dependent lookup, so they must stay in the
// namespace of the records.
void PrintTo(const ComputingModel& r, std::ostream* os) { *os << json::Encode(r); }
void PrintTo(const DatacenterModel& r, std::ostream* os) { *os << json::Encode(r); }
void PrintTo(const DataModel& r, std::ostream* os) { *os << json::Encode(r); }
void PrintTo(const StorageModel& r, std::ostream* os) { *os << json::Encode(r); }

}  // namespace plek::models

namespace plek::graph {
namespace {

using catalog_server::CatalogServer;
using catalog_server::Fault;
using catalog_server::Rule;
using plek::testing::IsOk;
using plek::testing::Json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// A workspace-list answer holding `workflows` as its "Workflows" value.
Rule WorkspaceAnswer(const std::string& workflows) {
  // The argument is pasted in unquoted and must be JSON already: "{}" gives
  // {"Total":1,"Workflows":{}}.
  return Json(R"({"Total":1,"Workflows":)" + workflows + "}");
}

// Keeps the order and the repeats of the records, so a test can check the load order and that
// nothing was added twice. It works for any record type with a string `ID`.
template <class Record>
std::vector<std::string> IdsOf(const std::vector<Record>& records) {
  std::vector<std::string> ids;
  for (const auto& r : records) ids.push_back(r.ID);
  return ids;
}

// Adds two helpers to the shared catalog case, which supplies the server, the graph and the
// directory. A test sets its rules, calls Connect so that the graph knows the server, then loads
// and compares both the records and the requests the server saw.
class GraphTest : public plek::testing::GraphCatalogCase {
 protected:
  // Connects `graph_` to the server (cookies of `list_rule` included) and forgets that request.
  void Connect(Rule list_rule = WorkspaceAnswer("{}")) {
    // The rule has to be in place first, because ConnectToList fetches this path right away.
    server_.SetRule("/v1/workspace/list", std::move(list_rule));
    ConnectToList();
  }

  // Where LoadFrom puts the diagram when it is called without options.
  std::string DiagramPath() const { return dir_.File("graph.xml"); }
};

// ---------------------------------------------------------------------------------------------
// GetGraphList

TEST_F(GraphTest, WorkspaceListTakesTheTextFormOfEachWorkflow) {
  // Objects and arrays keep their source text, spaces included, while strings are decoded and
  // numbers rewritten. Array elements have no names, so all of them land on the empty key and the
  // last one stays: three elements give a single entry.
  static const struct {
    const char* name;
    std::string body;
    std::map<std::string, std::string> want;
  } kCases[] = {
      {"two objects keep their raw text",
       R"({"Workflows":{"a":{"x": 1,
  "y":[ 2 ]},"b":{}}})",
       {{"a", "{\"x\": 1,\n  \"y\":[ 2 ]}"}, {"b", "{}"}}},
      {"a string is decoded",
       R"({"Workflows":{"w":"{\"MxgraphXML\":\"a\\nb\"}"}})",
       {{"w", "{\"MxgraphXML\":\"a\\nb\"}"}}},
      {"a fraction is shortened", R"({"Workflows":{"n":1.50}})", {{"n", "1.5"}}},
      {"an integer as written", R"({"Workflows":{"n":42}})", {{"n", "42"}}},
      {"an exponent written out", R"({"Workflows":{"n":1e3}})", {{"n", "1000"}}},
      {"null is empty", R"({"Workflows":{"n":null}})", {{"n", ""}}},
      {"true", R"({"Workflows":{"t":true,"f":false}})", {{"t", "true"}, {"f", "false"}}},
      {"an array gives its last element under the empty name",
       R"({"Workflows":[{"first":1},"second",{"last": [3]}]})",
       {{"", "{\"last\": [3]}"}}},
      {"a scalar Workflows is one entry", R"({"Workflows":"solo"})", {{"", "solo"}}},
      {"a repeated name: the later wins",
       R"({"Workflows":{"w":{"v":1},"x":2,"w":{"v":2}}})",
       {{"w", "{\"v\":2}"}, {"x", "2"}}},
      {"an escaped name is decoded", R"({"Workflows":{"\u0041lpr":{}}})", {{"Alpr", "{}"}}},
      {"nested Workflows does not count", R"({"Other":{"Workflows":{"w":1}}})", {}},
      {"other members ignored", R"({"Workflows":{"w":1},"Extra":{"v":2}})", {{"w", "1"}}},
      {"empty object", R"({"Workflows":{}})", {}},
      {"missing Workflows", R"({"Total":0})", {}},
      {"empty body", "", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server_.SetRule("/v1/workspace/list", Json(c.body));
    // The stale entry must be gone after a successful call, even when the body is empty and
    // nothing takes its place.
    WorkspaceList list = {{"stale", "entry"}};
    const Status s = graph_.GetGraphList(server_.BaseUrl(), &list);
    ASSERT_THAT(s, IsOk());
    // Copied into a sorted map so that the comparison does not depend on the order in which the
    // list holds its entries.
    const std::map<std::string, std::string> got(list.begin(), list.end());
    EXPECT_EQ(got, c.want);
  }
  for (const auto& r : server_.Requests()) EXPECT_EQ(r.target, "/v1/workspace/list");
}

TEST_F(GraphTest, WorkspaceListIgnoresTheStatus) {
  // Neither the status nor the content type decides the outcome. The page is not JSON, so it holds
  // no Workflows, and the call succeeds with an empty list.
  Rule page = Json("<html><body>Internal Server Error</body></html>", 500);
  page.content_type = "text/html";
  server_.SetRule("/v1/workspace/list", page);
  WorkspaceList list;
  ASSERT_TRUE(graph_.GetGraphList(server_.BaseUrl(), &list).ok());
  EXPECT_THAT(list, IsEmpty());

  // The body of a 404 is read like any other, so a caller cannot tell from the returned status
  // that the server answered with an error.
  server_.SetRule("/v1/workspace/list", Json(R"({"Workflows":{"w":"doc"}})", 404));
  ASSERT_TRUE(graph_.GetGraphList(server_.BaseUrl(), &list).ok());
  EXPECT_THAT(list, UnorderedElementsAre(Pair("w", "doc")));
}

TEST_F(GraphTest, UnreachableCatalogIsAnErrorAndLeavesTheList) {
  // Starting and stopping a server yields a loopback URL whose port was just in use and no longer
  // has a listener, so the connection itself fails. The URL is read while the server still runs.
  CatalogServer gone;
  ASSERT_TRUE(gone.Start().ok());
  const std::string url = gone.BaseUrl();
  gone.Stop();

  WorkspaceList list = {{"kept", "doc"}};
  const Status s = graph_.GetGraphList(url, &list);
  EXPECT_FALSE(s.ok());
  EXPECT_FALSE(s.message().empty());
  EXPECT_THAT(list, UnorderedElementsAre(Pair("kept", "doc")));
  // The list is left alone but the base URL is not: after a failed call the graph already points
  // at the new server.
  EXPECT_EQ(graph_.ws.baseurl, url);
}

// What the list becomes in memory is held to the body cap: a repeated name keeps only its last
// text, and a list of short numbers with long text forms (1e308 has 309 digits) fails.
TEST_F(GraphTest, WorkspaceListInMemoryIsHeldToTheBodyCap) {
  // 65536 bytes, the figure in the expected message. Both bodies are under 13 KB and pass the cap
  // as they arrive, so it is the text built from them that is measured: a thousand names need 1000
  // * 309 = 309000 bytes.
  constexpr std::uint64_t kCap = 64 << 10;
  std::string repeated = "{";
  std::string distinct = "{";
  for (int i = 0; i < 1000; ++i) {
    repeated += std::string(i == 0 ? "" : ",") + "\"a\":1e308";
    distinct += std::string(i == 0 ? "" : ",") + "\"a" + std::to_string(i) + "\":1e308";
  }
  repeated += "}";
  distinct += "}";
  static const struct {
    const char* name;
    const std::string& workflows;
    bool fits;
  } kCases[] = {
      {"one name a thousand times: one text kept", repeated, true},
      {"a thousand names: 309 KB of text from 12 KB", distinct, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // GetGraphList keeps the limits of `ws` while it sets the base URL, so the cap has to be put
    // in before the call.
    graph_.ws = http::HttpQuery(http::Limits{.max_body_bytes = kCap});
    server_.SetRule("/v1/workspace/list", WorkspaceAnswer(c.workflows));
    WorkspaceList list = {{"kept", "doc"}};
    const Status s = graph_.GetGraphList(server_.BaseUrl(), &list);
    if (c.fits) {
      ASSERT_THAT(s, IsOk());
      ASSERT_EQ(list.size(), 1u);
      EXPECT_EQ(list["a"].size(), 309u);
    } else {
      EXPECT_FALSE(s.ok());
      EXPECT_THAT(s.message(), ::testing::HasSubstr("workspace list takes more than 65536 bytes"));
      // A failed call hands over nothing: the caller keeps the former list whole, never one that
      // is partly filled.
      EXPECT_THAT(list, UnorderedElementsAre(Pair("kept", "doc")));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// LoadFrom

// Every kind, listed out of order in the document and with names that do not sort in document
// order: requests go kind by kind in the fixed order, and in document order within a kind.
TEST_F(GraphTest, LoadsEveryKindInOrderWithOverlayAndLinks) {
  // The "cat" in this answer must not become the record's ID, which is the component's key in the
  // workflow, here "zeta".
  server_.SetRule("/v1/computing/c-2",
                  Json(R"({"ID":"cat","name":"Cat C2","description":"catalog c2","price":7,
                           "execution_requirements":{"cpus":4,"ram":512}})"));
  server_.SetRule("/v1/computing/c-1", Json(R"({"name":"Cat C1","image":"img:1"})"));
  server_.SetRule("/v1/datacenter/dc-1", Json(R"({"name":"Cat DC","bookingPrice":-5})"));
  server_.SetRule("/v1/data/d-1", Json(R"({"name":"Cat D","location":"s3://x"})"));
  server_.SetRule("/v1/storage/s-1", Json(R"({"name":"Cat S","URL":"http://s","size":9})"));
  Connect();

  // The kinds stand in the reverse of the request order, and "zeta" comes before "alpha", so
  // neither plain document order nor sorting by name would pass. The values given here lie over
  // those of the catalog.
  const std::string workflow = R"({
    "MxgraphXML": "%3CmxGraphModel%3E%3Ccell+id%3D%221%22%2F%3E%3C%2FmxGraphModel%3E",
    "storage": {"st": {"referenceID": "s-1", "name": "Wf S"}},
    "data": {"dt": {"referenceID": "d-1"}},
    "datacenter": {"center": {"referenceID": "dc-1", "ID": "not-taken"}},
    "computing": {
      "zeta": {"referenceID": "c-2", "name": "Wf C2", "execution_requirements": {"ram": 1024}},
      "alpha": {"referenceID": "c-1"}
    },
    "link": {
      "l1": {"source": "zeta", "destination": "alpha", "dcLink": false},
      "l2": {"source": "alpha", "destination": "center", "dcLink": true}
    }
  })";
  const Status s = graph_.LoadFrom(workflow);
  ASSERT_THAT(s, IsOk());

  // Five components make five requests; the links and the diagram cost none.
  EXPECT_THAT(RequestedPaths(),
              ElementsAre("/v1/computing/c-2", "/v1/computing/c-1", "/v1/datacenter/dc-1",
                          "/v1/data/d-1", "/v1/storage/s-1"));
  for (const auto& r : server_.Requests()) EXPECT_EQ(r.method, "GET");
  // The diagram is form-encoded: the plus between "cell" and "id" becomes a space, and %22 a
  // quote.
  EXPECT_EQ(plek::testing::ReadFile(DiagramPath()),
            "<mxGraphModel><cell id=\"1\"/></mxGraphModel>");

  ASSERT_THAT(IdsOf(graph_.Computings), ElementsAre("zeta", "alpha"));
  const auto& c2 = graph_.Computings[0].NEW;
  EXPECT_EQ(c2.Name, "Wf C2");
  EXPECT_EQ(c2.Description, "catalog c2");
  EXPECT_EQ(c2.Price, 7u);
  EXPECT_EQ(c2.ExecutionRequirements.CPUs, 4u);
  // Nested objects are merged member by member: the workflow replaces the ram of 512 with 1024,
  // while the 4 cpus of the catalog stay because the workflow does not mention them.
  EXPECT_EQ(c2.ExecutionRequirements.RAM, 1024u);
  EXPECT_EQ(graph_.Computings[1].NEW.Name, "Cat C1");
  EXPECT_EQ(graph_.Computings[1].NEW.Image, "img:1");

  // The component has an "ID" member of its own, "not-taken", but its key wins over that too.
  ASSERT_THAT(IdsOf(graph_.Datacenters), ElementsAre("center"));
  EXPECT_EQ(graph_.Datacenters[0].NEW.Name, "Cat DC");
  EXPECT_EQ(graph_.Datacenters[0].NEW.BookingPrice, -5);
  ASSERT_THAT(IdsOf(graph_.Datas), ElementsAre("dt"));
  EXPECT_EQ(graph_.Datas[0].NEW.Location, "s3://x");
  ASSERT_THAT(IdsOf(graph_.Storages), ElementsAre("st"));
  EXPECT_EQ(graph_.Storages[0].NEW.Name, "Wf S");
  EXPECT_EQ(graph_.Storages[0].NEW.URL, "http://s");
  EXPECT_EQ(graph_.Storages[0].NEW.Size, 9u);

  // Links is an optional, so it is tested with ASSERT before it is dereferenced. Its entries are
  // ordered by name.
  ASSERT_TRUE(graph_.Links.has_value());
  EXPECT_THAT(*graph_.Links, ElementsAre(Pair("l1", models::Link{"zeta", "alpha", false}),
                                         Pair("l2", models::Link{"alpha", "center", true})));
}

// An id is encoded as a whole, so nothing in it can change the shape of the path. "../computing/x"
// becomes "..%2Fcomputing%2Fx" and stays a name below /v1/data/ instead of reaching a computing
// record.
TEST_F(GraphTest, CatalogIdIsOnePathSegment) {
  static const struct {
    const char* name;
    const char* json_id;  // As written in the workflow document.
    const char* path;     // As the server must see it.
  } kCases[] = {
      {"slash", "a/b", "/v1/data/a%2Fb"},
      {"dot segment", "../computing/x", "/v1/data/..%2Fcomputing%2Fx"},
      {"question mark", "q?x=1", "/v1/data/q%3Fx%3D1"},
      {"space", "two words", "/v1/data/two%20words"},
      {"escaped non ascii", "caf\\u00e9", "/v1/data/caf%C3%A9"},
      {"raw non ascii", "\xe2\x82\xac", "/v1/data/%E2%82%AC"},
      {"plain id", "5099803df3f4948bd2f98391", "/v1/data/5099803df3f4948bd2f98391"},
      {"escape ending a long id's second word", "0123456789abcde\\u0041",
       "/v1/data/0123456789abcdeA"},
      {"escape after a long id's first word", "01234567\\u0041", "/v1/data/01234567A"},
      {"broken UTF-8 inside a long id",
       "0123456789\xff"
       "abcdef",
       "/v1/data/0123456789%EF%BF%BDabcdef"},
  };
  std::string components;
  std::vector<std::string> want_paths, want_names;
  int n = 0;
  for (const auto& c : kCases) {
    const std::string key = "k" + std::to_string(n++);
    // The answer carries the name of its case, which ties each loaded record to the rule that
    // produced it.
    server_.SetRule(c.path, Json(std::string(R"({"name":")") + c.name + "\"}"));
    if (!components.empty()) components += ",";
    components += "\"" + key + R"(":{"referenceID":")" + c.json_id + "\"}";
    want_paths.push_back(c.path);
    want_names.push_back(c.name);
  }
  Connect();
  // One document holds all the cases, so the requests are expected in the order of the table.
  ASSERT_TRUE(graph_.LoadFrom(R"({"data":{)" + components + "}}").ok());

  EXPECT_THAT(RequestedPaths(), ElementsAreArray(want_paths));
  std::vector<std::string> names;
  for (const auto& d : graph_.Datas) names.push_back(d.NEW.Name);
  // Each answer came from the rule of its own encoded path, not from a 404.
  EXPECT_THAT(names, ElementsAreArray(want_names));
}

TEST_F(GraphTest, FailedComponentIsLeftOutAndTheOthersLoad) {
  Rule drop;
  drop.fault = Fault::kDrop;
  // The complete body would make a good record. Because it ends early the request counts as
  // failed, unlike a complete 404 answer, which is used.
  Rule cut = Json(R"({"name":"never whole"})");
  cut.fault = Fault::kCutBody;
  cut.cut_at = 5;
  Rule stall;
  stall.fault = Fault::kStall;
  static const struct {
    const char* name;
    const Rule* rule;  // Null: a redirect loop.
  } kCases[] = {
      {"connection dropped", &drop},
      {"body cut short", &cut},
      {"no answer within the stall bound", &stall},
      {"too many redirects", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // This removes the workspace rule as well; Connect sets it again further down.
    server_.ClearRules();
    server_.SetRule("/v1/computing/good-1", Json(R"({"name":"one"})"));
    server_.SetRule("/v1/computing/good-2", Json(R"({"name":"two"})"));
    if (c.rule != nullptr) {
      server_.SetRule("/v1/computing/bad", *c.rule);
    } else {
      // The chain ends at a good record. If all 20 redirects were followed, "b" would load under
      // the name "one" and the check of the ids would fail.
      server_.AddRedirectChain("/v1/computing/bad", 20, "/v1/computing/good-1");
    }
    // Loads append, so each case needs a graph without records. The limits must be set after this
    // line, which would reset them, and before Connect. The short stall bound keeps the stalled
    // case from waiting long.
    graph_ = Graph();
    graph_.ws = http::HttpQuery(http::Limits{.stall = std::chrono::milliseconds(300)});
    Connect();
    ASSERT_TRUE(graph_
                    .LoadFrom(R"({"computing":{"a":{"referenceID":"good-1"},
                                               "b":{"referenceID":"bad"},
                                               "c":{"referenceID":"good-2"}},
                                  "link":{"ab":{"source":"a","destination":"b"}}})")
                    .ok());
    // The failing component stands between two good ones, which shows that the load goes on after
    // the failure and keeps what came before it.
    ASSERT_THAT(IdsOf(graph_.Computings), ElementsAre("a", "c"));
    EXPECT_EQ(graph_.Computings[0].NEW.Name, "one");
    EXPECT_EQ(graph_.Computings[1].NEW.Name, "two");
    ASSERT_TRUE(graph_.Links.has_value());
    // The link to "b" survives although "b" was not loaded: links are not checked against the
    // records.
    EXPECT_EQ(graph_.Links->size(), 1u);
  }
}

// LoadFrom leaves a failed component out and still returns ok; called directly, the Add methods
// hand the error to the caller.
TEST_F(GraphTest, AddReturnsTheRequestErrorAndAddsNothing) {
  Rule drop;
  drop.fault = Fault::kDrop;
  server_.SetRule("/v1/storage/bad", drop);
  Connect();
  const json::Result input = json::Parse(R"({"name":"x"})");
  EXPECT_FALSE(graph_.AddStorageModel("bad", input, "wf").ok());
  EXPECT_THAT(graph_.Storages, IsEmpty());
  // No rule exists for this id, so the server answers 404. That is still an answer, and the record
  // is added under the workflow id.
  EXPECT_TRUE(graph_.AddStorageModel("missing", input, "wf").ok());
  EXPECT_THAT(IdsOf(graph_.Storages), ElementsAre("wf"));
}

// The server's own 404 error object matches no member of a record: only the overlay and the ID.
TEST_F(GraphTest, NotFoundAnswerGivesOverlayAndIdOnly) {
  Connect();
  ASSERT_TRUE(graph_
                  .LoadFrom(R"({"computing":{"wc":{"referenceID":"nope","name":"Wf name",
                                                   "ports":["80"]}},
                                "datacenter":{"wd":{"referenceID":"nope","owner":"me"}},
                                "data":{"wa":{"referenceID":"nope","dtype":"csv"}},
                                "storage":{"ws":{"referenceID":"nope","size":3}}})")
                  .ok());
  // One request per component, even though the four share an id that the catalog does not know.
  ASSERT_EQ(server_.Requests().size(), 4u);

  // The expected records start from default values and are compared whole, so any member filled
  // from the error object would make them differ.
  models::ComputingModel c;
  c.ID = "wc";
  c.NEW.Name = "Wf name";
  c.NEW.Ports = {"80"};
  EXPECT_THAT(graph_.Computings, ElementsAre(c));
  models::DatacenterModel dc;
  dc.ID = "wd";
  dc.NEW.Owner = "me";
  EXPECT_THAT(graph_.Datacenters, ElementsAre(dc));
  models::DataModel d;
  d.ID = "wa";
  d.NEW.Dtype = "csv";
  EXPECT_THAT(graph_.Datas, ElementsAre(d));
  models::StorageModel st;
  st.ID = "ws";
  st.NEW.Size = 3;
  EXPECT_THAT(graph_.Storages, ElementsAre(st));
}

TEST_F(GraphTest, ComponentsOnlyFromObjectsWithAStringReferenceId) {
  static const struct {
    const char* name;
    // A reference must be a JSON string. The number 7 is skipped here, although the workspace list
    // does turn a number into text. In an array each element counts as a component with an empty
    // key.
    std::string computing;  // The "computing" member's value.
    // Loaded components give one entry here and one in `want_ids`, in document order. A catalog id
    // used twice is requested twice.
    std::vector<std::string> want_paths;
    std::vector<std::string> want_ids;
  } kCases[] = {
      {"null", "null", {}, {}},
      {"text", R"("c-1")", {}, {}},
      {"number", "42", {}, {}},
      {"true", "true", {}, {}},
      {"false", "false", {}, {}},
      {"empty object", "{}", {}, {}},
      {"array elements have empty keys",
       R"([{"referenceID":"c-1"},{"referenceID":"c-2"}])",
       {"/v1/computing/c-1", "/v1/computing/c-2"},
       {"", ""}},
      {"bad references skipped",
       R"({"none":{},"empty":{"referenceID":""},"num":{"referenceID":7},
           "obj":{"referenceID":{"id":"c-1"}},"scalar":"c-1","ok":{"referenceID":"c-1"}})",
       {"/v1/computing/c-1"},
       {"ok"}},
      {"a nested referenceID does not count",
       R"({"deep":{"inner":{"referenceID":"c-1"}}})",
       {},
       {}},
      {"same catalog id twice",
       R"({"x":{"referenceID":"c-1"},"y":{"referenceID":"c-1"}})",
       {"/v1/computing/c-1", "/v1/computing/c-1"},
       {"x", "y"}},
      {"escaped keys are decoded, each its own",
       R"({"\u0078":{"referenceID":"c-1"},"plain":{"referenceID":"c-2"},"\u0079":{"referenceID":"c-1"}})",
       {"/v1/computing/c-1", "/v1/computing/c-2", "/v1/computing/c-1"},
       {"x", "plain", "y"}},
      {"an escaped catalog id is decoded",
       R"({"e":{"referenceID":"c-\u0031"},"p":{"referenceID":"c-2"}})",
       {"/v1/computing/c-1", "/v1/computing/c-2"},
       {"e", "p"}},
  };
  server_.SetRule("/v1/computing/c-1", Json(R"({"name":"C1"})"));
  server_.SetRule("/v1/computing/c-2", Json(R"({"name":"C2"})"));
  server_.SetRule("/v1/storage/s-1", Json(R"({"name":"S1"})"));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Loads append to the graph, so each case starts with a new one, and that one has to be
    // connected again.
    graph_ = Graph();
    Connect();
    // The storage component comes after the computing kind, so it shows that a "computing" value
    // of the wrong type does not end the load.
    ASSERT_TRUE(graph_
                    .LoadFrom(R"({"computing":)" + c.computing +
                              R"(,"storage":{"s":{"referenceID":"s-1"}}})")
                    .ok());
    std::vector<std::string> want_paths = c.want_paths;
    want_paths.push_back("/v1/storage/s-1");
    EXPECT_THAT(RequestedPaths(), ElementsAreArray(want_paths));
    EXPECT_THAT(IdsOf(graph_.Computings), ElementsAreArray(c.want_ids));
    EXPECT_THAT(IdsOf(graph_.Storages), ElementsAre("s"));
  }
}

TEST_F(GraphTest, LinksTakeEveryMemberByName) {
  static const struct {
    const char* name;
    std::string link;  // The "link" member, or empty for none.
    // The fields are source, destination and dcLink. A later link of the same name replaces the
    // earlier one whole: "l" first has the source "a" and ends as {"", "b", true}, with nothing
    // merged.
    std::map<std::string, models::Link> want;
  } kCases[] = {
      {"missing", "", {}},
      {"null", R"("link":null)", {}},
      {"empty", R"("link":{})", {}},
      {"a later name wins",
       R"("link":{"l":{"source":"a"},"m":{"source":"m"},"l":{"destination":"b","dcLink":true}})",
       {{"l", {"", "b", true}}, {"m", {"m", "", false}}}},
      {"numbered ids in and out of order, one repeated",
       R"("link":{"l-1":{"source":"a"},"l-2":{"source":"b"},"l-10":{"source":"c"},
                  "l-11":{"source":"d"},"l-3":{"source":"e"},"l-2":{"destination":"f"},
                  "l-12":{"source":"g"},"l-11":{"source":"h"},"a":{"dcLink":true}})",
       {{"a", {"", "", true}},
        {"l-1", {"a", "", false}},
        {"l-10", {"c", "", false}},
        {"l-11", {"h", "", false}},
        {"l-12", {"g", "", false}},
        {"l-2", {"", "f", false}},
        {"l-3", {"e", "", false}}}},
      {"an array: the last element under the empty name",
       R"("link":[{"source":"a"},{"source":"b","destination":"c"}])",
       {{"", {"b", "c", false}}}},
      {"not an object stores an empty link",
       R"("link":{"x":"text","y":[1]})",
       {{"x", {}}, {"y", {}}}},
      {"a mismatched member keeps the rest",
       R"("link":{"l":{"source":1,"destination":"d"}})",
       {{"l", {"", "d", false}}}},
  };
  Connect();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The stale link has to disappear even when the document has no "link" member or a null one;
    // the load then leaves an empty map, not an unset optional.
    graph_.Links = std::map<std::string, models::Link>{{"stale", {"s", "d", true}}};
    ASSERT_TRUE(graph_.LoadFrom("{" + c.link + "}").ok());
    ASSERT_TRUE(graph_.Links.has_value());
    EXPECT_EQ(*graph_.Links, c.want);
  }
  // Documents made of links alone ask the catalog for nothing.
  EXPECT_THAT(server_.Requests(), IsEmpty());
}

// A short text can make a record of many list elements, mismatched ones too ("gpu":[0,0,...]): past
// its bound, from the catalog's answer or from the component's own object, the component is left
// out and its neighbours load. The links have a bound of their own.
TEST_F(GraphTest, RecordsAndLinksPastTheirBoundsAreLeftOut) {
  constexpr size_t kElements = 100;
  // Builds a "gpu" member with n zeros: 2 gives "gpu":[0,0].
  const auto gpus = [](size_t n) {
    std::string list = R"("gpu":[)";
    for (size_t i = 0; i < n; ++i) list += i == 0 ? "0" : ",0";
    return list + "]";
  };
  server_.SetRule("/v1/datacenter/small", Json("{" + gpus(kElements) + "}"));
  server_.SetRule("/v1/datacenter/large", Json("{" + gpus(kElements + 1) + "}"));
  Connect();
  std::string links;
  for (int i = 0; i < 10; ++i) {
    links += (i == 0 ? "" : ",") + std::string("\"l") + std::to_string(i) + R"(":{"source":"a"})";
  }
  // "b" is too long in the catalog's answer and "c" in its own object. "d" has 100 elements from
  // each side and still fits, because its own list replaces the catalog's; added together they
  // would be 200.
  const std::string doc = R"({"datacenter":{"a":{"referenceID":"small"},
                                            "b":{"referenceID":"large"},
                                            "c":{"referenceID":"small",)" +
                          gpus(kElements + 1) + R"(},
                                            "d":{"referenceID":"small",)" +
                          gpus(kElements) + R"(}},"link":{)" + links + "}}";
  LoadOptions options;
  options.diagram_path.clear();
  // Exactly 100 elements, so 100 are accepted and 101 are not.
  options.max_record_list_bytes = kElements * sizeof(models::DatacenterGpuModel);
  // Three links of a two-byte name and a 14-byte value fit.
  options.max_links_bytes = 3 * (kLinkEntryBytes + 2 + 14);
  LoadReport report;
  // The load succeeds although two components and seven links are missing from the graph; the
  // report is where a caller learns of it.
  ASSERT_TRUE(graph_.LoadFrom(doc, options, &report).ok());

  EXPECT_THAT(IdsOf(graph_.Datacenters), ElementsAre("a", "d"));
  ASSERT_EQ(report.components.size(), 4u);
  static const struct {
    const char* id;
    ComponentOutcome outcome;
    // Matched as a part of the message, which goes on with the number of bytes.
    const char* error;
  } kWant[] = {
      {"a", ComponentOutcome::kLoaded, ""},
      {"b", ComponentOutcome::kLeftOut,
       "the catalog's answer would make a record whose lists take more than"},
      {"c", ComponentOutcome::kLeftOut,
       "the workflow's own values would make a record whose lists take more than"},
      {"d", ComponentOutcome::kLoaded, ""},
  };
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(kWant[i].id);
    EXPECT_EQ(report.components[i].workflow_id, kWant[i].id);
    EXPECT_EQ(report.components[i].outcome, kWant[i].outcome);
    EXPECT_THAT(report.components[i].error, ::testing::HasSubstr(kWant[i].error));
  }
  ASSERT_TRUE(graph_.Links.has_value());
  // The first three links in document order are kept, rather than none of them.
  EXPECT_EQ(graph_.Links->size(), 3u);
  EXPECT_EQ(report.links_error, "links past 3 left out: they would take more than " +
                                    std::to_string(options.max_links_bytes) + " bytes");
}

// Six bytes of text make a component that costs a record and a report: past the load's bound the
// rest of its kind and every later kind are left out, and the report says so.
TEST_F(GraphTest, ComponentsPastTheirBoundAreLeftOut) {
  server_.SetRule("/v1/data/d", Json(R"({"name":"D"})"));
  Connect();
  // The computing members are numbers and so make no record and no request, yet each takes an
  // entry in the report and counts toward the bound.
  const std::string doc = R"({"computing":{"a":0,"b":0,"c":0,"d":0,"e":0},
                              "data":{"x":{"referenceID":"d"}}})";
  LoadOptions options;
  options.diagram_path.clear();
  // Room for three, whatever a member costs beside its record and report (under 100 bytes).
  options.max_components_bytes =
      3 * (sizeof(models::ComputingModel) + sizeof(ComponentReport) + 100);
  LoadReport report;
  ASSERT_TRUE(graph_.LoadFrom(doc, options, &report).ok());
  std::vector<std::string> ids;
  for (const auto& c : report.components) ids.push_back(c.workflow_id);
  EXPECT_THAT(ids, ElementsAre("a", "b", "c"));
  EXPECT_EQ(report.components_error,
            "computing components past the first 3, and those of every later kind, left out: they "
            "would take more than " +
                std::to_string(options.max_components_bytes) + " bytes");
  // "x" is a valid component and small, but its kind comes after the one that reached the bound,
  // so it is not even requested.
  EXPECT_THAT(graph_.Datas, IsEmpty());
  EXPECT_THAT(server_.Requests(), IsEmpty());

  // Within the default bound all of them are there.
  ASSERT_TRUE(graph_.LoadFrom(doc, LoadOptions{.diagram_path = ""}, &report).ok());
  // Five of computing and one of data. The same report object is used again, so 6 rather than 9
  // shows that a load starts it afresh.
  EXPECT_EQ(report.components.size(), 6u);
  EXPECT_EQ(report.components_error, "");
  EXPECT_EQ(graph_.Datas.size(), 1u);
}

TEST_F(GraphTest, EmptyWorkflowTruncatesTheFileAndSendsNothing) {
  plek::testing::WriteFile(DiagramPath(), "<old diagram/>");
  ASSERT_EQ(::chmod(DiagramPath().c_str(), 0600), 0);
  Connect();
  server_.SetRule("/v1/computing/c", Json(R"({"name":"C"})"));
  // Adding a component directly leaves Links unset, as checked below; it is LoadFrom that fills
  // it. The default Result serves as an overlay without values.
  ASSERT_TRUE(graph_.AddComputingModel("c", json::Result(), "kept").ok());
  // Drops the request made by the line above, so that the check after the load sees only what the
  // load sent.
  server_.ClearRequests();
  EXPECT_FALSE(graph_.Links.has_value());

  // An empty text is a valid workflow with nothing in it. It empties the diagram and sets Links to
  // an empty map, while the records from before remain.
  ASSERT_TRUE(graph_.LoadFrom("").ok());
  EXPECT_EQ(plek::testing::ReadFile(DiagramPath()), "");
  EXPECT_EQ(plek::testing::ModeOf(DiagramPath()), 0600);
  EXPECT_THAT(server_.Requests(), IsEmpty());
  EXPECT_THAT(IdsOf(graph_.Computings), ElementsAre("kept"));
  ASSERT_TRUE(graph_.Links.has_value());
  EXPECT_THAT(*graph_.Links, IsEmpty());
}

TEST_F(GraphTest, BrokenEscapeStopsTheLoadBeforeAnything) {
  static const struct {
    const char* name;
    const char* diagram;
  } kCases[] = {
      {"percent at the end", "%3Cx%"},
      {"one digit", "%3"},
      {"non hex digit", "%3G"},
      {"escape broken after good ones", "%3C%2B+%zz"},
  };
  server_.SetRule("/v1/data/d", Json(R"({"name":"D"})"));
  Connect();
  // A good load first, so that there are old links to keep. It also writes the diagram, which is
  // removed next so that a new one would be noticed.
  ASSERT_TRUE(graph_.LoadFrom(R"({"link":{"old":{"source":"a"}}})").ok());
  ASSERT_EQ(::unlink(DiagramPath().c_str()), 0);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Everything else in the document is valid, so a load that decoded the diagram late would
    // already have requested "d" or replaced the links.
    const Status s = graph_.LoadFrom(std::string(R"({"MxgraphXML":")") + c.diagram +
                                     R"(","data":{"x":{"referenceID":"d"}},
                                        "link":{"new":{"source":"b"}}})");
    EXPECT_FALSE(s.ok());
    EXPECT_FALSE(s.message().empty());
    // ModeOf gives -1 for a file that does not exist.
    EXPECT_EQ(plek::testing::ModeOf(DiagramPath()), -1) << "graph.xml was written";
    EXPECT_THAT(server_.Requests(), IsEmpty());
    EXPECT_THAT(graph_.Datas, IsEmpty());
    ASSERT_TRUE(graph_.Links.has_value());
    EXPECT_THAT(*graph_.Links, ElementsAre(Pair("old", models::Link{"a", "", false})));
  }
}

TEST_F(GraphTest, DiagramTextIsDecodedThenUnescaped) {
  static const struct {
    const char* name;
    // Pasted into the document as it stands, so a string brings its own quotes. Values of other
    // types go through the same text form as in the workspace list: 1.50 becomes 1.5.
    std::string member;  // The "MxgraphXML" member's value.
    std::string want;
  } kCases[] = {
      {"escapes, plus and escaped plus", R"("%3Ca+b%2Bc%3e")", "<a b+c>"},
      {"json escapes first", R"("line1\nline2\t%0A\u0025\u0032\u0035")", "line1\nline2\t\n%"},
      {"raw bytes kept", R"("caf\u00e9 %C3%A9 %FF")", "caf\xc3\xa9 \xc3\xa9 \xff"},
      {"a number gives its text form", "1.50", "1.5"},
      {"an object gives its raw text", R"({"a": 1})", "{\"a\": 1}"},
      {"null is empty", "null", ""},
  };
  Connect();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(graph_.LoadFrom(R"({"MxgraphXML":)" + c.member + "}").ok());
    EXPECT_EQ(plek::testing::ReadFile(DiagramPath()), c.want);
  }
}

TEST_F(GraphTest, DiagramFileModeUnderTheUmask) {
  Connect();
  {
    // The diagram is created during this load, so it gets 0660 & ~027 = 0640.
    testing::ScopedUmask mask(027);
    ASSERT_TRUE(graph_.LoadFrom(R"({"MxgraphXML":"x"})").ok());
  }
  EXPECT_EQ(plek::testing::ModeOf(DiagramPath()), 0640);

  ASSERT_EQ(::chmod(DiagramPath().c_str(), 0604), 0);
  {
    // A new file would be 0600 under this mask. The 0604 set above must survive, as the second
    // load writes into the existing file.
    testing::ScopedUmask mask(077);
    ASSERT_TRUE(graph_.LoadFrom(R"({"MxgraphXML":"yz"})").ok());
  }
  EXPECT_EQ(plek::testing::ModeOf(DiagramPath()), 0604);
  EXPECT_EQ(plek::testing::ReadFile(DiagramPath()), "yz");
}

TEST_F(GraphTest, UnwritableDiagramFileDoesNotStopTheLoad) {
  // A directory in the place of the diagram makes its open fail.
  ASSERT_EQ(::mkdir(DiagramPath().c_str(), 0755), 0);
  server_.SetRule("/v1/data/d", Json(R"({"name":"D"})"));
  Connect();
  // Unlike a broken escape, which ends the load before anything is done, a failed write does not
  // reach the returned status, and the components and links still load.
  ASSERT_TRUE(graph_
                  .LoadFrom(R"({"MxgraphXML":"<x/>","data":{"k":{"referenceID":"d"}},
                                "link":{"l":{"source":"k"}}})")
                  .ok());
  EXPECT_THAT(IdsOf(graph_.Datas), ElementsAre("k"));
  ASSERT_TRUE(graph_.Links.has_value());
  EXPECT_EQ(graph_.Links->size(), 1u);
}

TEST_F(GraphTest, SecondLoadAppendsAndReplacesLinks) {
  server_.SetRule("/v1/computing/c", Json(R"({"name":"C"})"));
  server_.SetRule("/v1/data/d", Json(R"({"name":"D"})"));
  Connect();
  ASSERT_TRUE(graph_
                  .LoadFrom(R"({"MxgraphXML":"first","computing":{"c1":{"referenceID":"c"}},
                                "data":{"d1":{"referenceID":"d"}},
                                "link":{"l1":{"source":"c1","destination":"d1"}}})")
                  .ok());
  // The second document has no "data" and its link points at "d1" from the first load. Records add
  // up over loads, while the links and the diagram are those of the latest one.
  ASSERT_TRUE(graph_
                  .LoadFrom(R"({"MxgraphXML":"second","computing":{"c2":{"referenceID":"c"}},
                                "link":{"l2":{"source":"c2","destination":"d1"}}})")
                  .ok());
  EXPECT_THAT(IdsOf(graph_.Computings), ElementsAre("c1", "c2"));
  EXPECT_THAT(IdsOf(graph_.Datas), ElementsAre("d1"));
  ASSERT_TRUE(graph_.Links.has_value());
  EXPECT_THAT(*graph_.Links, ElementsAre(Pair("l2", models::Link{"c2", "d1", false})));
  EXPECT_EQ(plek::testing::ReadFile(DiagramPath()), "second");
  // "c" is requested once per load: an answer from the first load is not reused in the second.
  EXPECT_THAT(RequestedPaths(), ElementsAre("/v1/computing/c", "/v1/data/d", "/v1/computing/c"));
}

TEST_F(GraphTest, CookiesFromTheListGoWithEveryComponentRequest) {
  Rule list = WorkspaceAnswer("{}");
  list.headers = {{"Set-Cookie", "session=abc; Path=/"}};
  Rule with_cookie = Json(R"({"name":"C"})");
  // This cookie arrives with the answer to the first component, so it can go out from the second
  // request on. Its path /v1 also covers the data and storage requests.
  with_cookie.headers = {{"Set-Cookie", "later=xyz; Path=/v1"}};
  server_.SetRule("/v1/computing/c", with_cookie);
  server_.SetRule("/v1/data/d", Json(R"({"name":"D"})"));
  server_.SetRule("/v1/storage/s", Json(R"({"name":"S"})"));
  // The list answer sets the session cookie, and Connect then clears the recorded requests, so the
  // computing request is number 0 below.
  Connect(list);

  ASSERT_TRUE(graph_
                  .LoadFrom(R"({"computing":{"c":{"referenceID":"c"}},
                                "data":{"d":{"referenceID":"d"}},
                                "storage":{"s":{"referenceID":"s"}}})")
                  .ok());
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Header("Cookie"), "session=abc");
  // RFC 6265 order: the longer path first.
  EXPECT_EQ(requests[1].Header("Cookie"), "later=xyz; session=abc");
  EXPECT_EQ(requests[2].Header("Cookie"), "later=xyz; session=abc");
  EXPECT_THAT(graph_.ws.Cookies, ElementsAre(Pair("later", "xyz"), Pair("session", "abc")));

  // A new workspace list starts without the old cookies.
  server_.ClearRequests();
  // Sets no cookie this time, so anything still held after the call would have to come from the
  // earlier requests.
  server_.SetRule("/v1/workspace/list", WorkspaceAnswer("{}"));
  WorkspaceList names;
  ASSERT_TRUE(graph_.GetGraphList(server_.BaseUrl(), &names).ok());
  ASSERT_EQ(server_.Requests().size(), 1u);
  // nullopt means that the header was not sent at all, as opposed to being sent empty.
  EXPECT_EQ(server_.Requests()[0].Header("Cookie"), std::nullopt);
  EXPECT_THAT(graph_.ws.Cookies, IsEmpty());
  // The lists and links stay as they were.
  EXPECT_EQ(graph_.Computings.size(), 1u);
}

}  // namespace
}  // namespace plek::graph
