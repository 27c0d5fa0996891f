// WorkflowDocument: the members of one workflow document that loading reads, found in one pass.
//
// Each member is the first of its name at the top level, as a member lookup finds it; a missing
// one is the absent result. The views point into the document text, which must outlive them.
// Plain values; safe from any thread.
#pragma once

#include <iterator>
#include <string_view>

#include "catalog/resource_path.h"
#include "json/result.h"

namespace plek::graph {

struct WorkflowDocument {
  json::Result diagram;  // "MxgraphXML"
  // "computing", "datacenter", "data", "storage", by ResourceKind.
  json::Result kinds[std::size(catalog::kResourceKinds)];
  json::Result links;  // "link"

  const json::Result& Components(catalog::ResourceKind kind) const {
    return kinds[static_cast<int>(kind)];
  }
};

// The members of `text`, which need not be well-formed: a member before a fault is still found.
WorkflowDocument ReadWorkflowDocument(std::string_view text);

}  // namespace plek::graph
