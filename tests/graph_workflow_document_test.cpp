// Reading a workflow document's members in one pass: the same members a lookup by name finds.
#include "graph/workflow_document.h"

#include <string>

#include <gtest/gtest.h>

namespace plek::graph {
namespace {

using catalog::ResourceKind;

// Runs each text through ReadWorkflowDocument and compares the result with json::Lookup by name:
// MxgraphXML against diagram, link against links, and every entry of kResourceKinds against
// Components(kind). The lookup serves as the reference, so the table holds only inputs, and broken
// texts or repeated names need no expected value spelled out.
TEST(ReadWorkflowDocument, FindsWhatALookupFinds) {
  static const struct {
    const char* name;
    std::string text;
  } kCases[] = {
      {"every member", R"({"MxgraphXML":"d","computing":{"c":{}},"datacenter":{"x":1},
                          "data":[1],"storage":null,"link":{"l":{}},"other":{}})"},
      {"the first of a name wins", R"({"data":{"first":{}},"link":1,"data":{"second":{}},
                                       "link":2,"MxgraphXML":"a","MxgraphXML":"b"})"},
      {"a null first wins over a later object", R"({"computing":null,"computing":{"c":{}}})"},
      {"members are found by their decoded names", R"({"\u0064ata":{"d":{}},"Data":{}})"},
      {"nested members do not count", R"({"x":{"computing":{"c":{}},"link":{}}})"},
      {"cut off: the members before the fault", R"({"MxgraphXML":"d","data":{"d":{}},"link":)"},
      {"a second value after the object", R"({"data":{"d":{}}} {"link":{}})"},
      {"an array at the top", R"([{"data":{"d":{}}}])"},
      {"a string at the top", R"("data")"},
      {"empty", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const WorkflowDocument doc = ReadWorkflowDocument(c.text);
    EXPECT_EQ(doc.diagram.raw(), json::Lookup(c.text, "MxgraphXML").raw());
    EXPECT_EQ(doc.links.raw(), json::Lookup(c.text, "link").raw());
    for (const ResourceKind kind : catalog::kResourceKinds) {
      SCOPED_TRACE(std::string(catalog::KindName(kind)));
      // The kind's name is also the member name in the document, so this lookup has to find the
      // same member that Components(kind) returns.
      const json::Result want = json::Lookup(c.text, catalog::KindName(kind));
      EXPECT_EQ(doc.Components(kind).raw(), want.raw());
      // Comparing the result's own kind as well catches two results whose raw text agrees but
      // which were classified differently.
      EXPECT_EQ(doc.Components(kind).kind(), want.kind());
    }
  }
}

}  // namespace
}  // namespace plek::graph
