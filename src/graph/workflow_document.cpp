#include "graph/workflow_document.h"

namespace plek::graph {
namespace {

json::Result* Slot(WorkflowDocument* doc, std::string_view name) {
  if (name == "MxgraphXML") return &doc->diagram;
  if (name == "link") return &doc->links;
  for (const catalog::ResourceKind kind : catalog::kResourceKinds) {
    if (name == catalog::KindName(kind)) return &doc->kinds[static_cast<int>(kind)];
  }
  return nullptr;
}

}  // namespace

WorkflowDocument ReadWorkflowDocument(std::string_view text) {
  WorkflowDocument doc;
  const json::Result whole = json::Parse(text);
  if (whole.kind() == json::Kind::kJson && whole.raw().front() == '{') {
    whole.Walk([&doc](std::string_view name, const json::Result& value) {
      json::Result* slot = Slot(&doc, name);
      // The first of a name wins, as with a lookup; a present null counts as found.
      if (slot != nullptr && !slot->exists()) *slot = value;
      return true;
    });
    return doc;
  }
  // Text that is not one whole value: a lookup still finds the members before the fault.
  doc.diagram = json::Lookup(text, "MxgraphXML");
  doc.links = json::Lookup(text, "link");
  for (const catalog::ResourceKind kind : catalog::kResourceKinds) {
    doc.kinds[static_cast<int>(kind)] = json::Lookup(text, catalog::KindName(kind));
  }
  return doc;
}

}  // namespace plek::graph
