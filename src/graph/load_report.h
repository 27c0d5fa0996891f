// LoadReport: what one workflow load did, component by component, for a caller that wants to say
// why a component is missing or empty. The service itself never looks at it.
//
// Plain values; no thread rules of their own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "catalog/resource_path.h"
#include "graph/component_key.h"
#include "http/outcome.h"
#include "json/decode.h"

namespace plek::graph {

enum class ComponentOutcome {
  kLoaded,   // Its record is in the graph, however empty the answer left it.
  kLeftOut,  // No request was possible, or the request failed: no record.
  kSkipped,  // No usable "referenceID": nothing was asked of the catalog.
};

struct ComponentReport {
  catalog::ResourceKind kind = catalog::ResourceKind::kComputing;
  // Where its record sits in the list of its kind when loaded; kNoIndex otherwise.
  size_t index = kNoIndex;
  std::string workflow_id;  // Its key in the workflow.
  std::string catalog_id;   // Its "referenceID"; empty when skipped.
  ComponentOutcome outcome = ComponentOutcome::kSkipped;
  std::optional<http::Outcome> request;  // What its request saw; empty when none went out.
  // Left out: the request's error, or why none was sent. Skipped: the reason.
  std::string error;
  json::DecodeStatus answer_decode;   // Of the catalog's answer, when loaded.
  json::DecodeStatus overlay_decode;  // Of the workflow's own values, when loaded.
  // The JSON text of the first mismatched value of each, cut to kFoundBytes; empty for none.
  std::string answer_found;
  std::string overlay_found;

  // Its record's key in the graph (Graph::Find); its index is kNoIndex unless loaded.
  ComponentKey key() const { return {kind, index}; }
};

inline constexpr size_t kFoundBytes = 40;

// The JSON value of `text` that begins at `offset`, cut to kFoundBytes and then marked "...".
std::string FoundValue(std::string_view text, size_t offset);

// A link end that names no component in the graph.
struct DanglingLink {
  std::string link_id;
  std::string end;      // "source" or "destination".
  std::string missing;  // The workflow id it names.
};

struct LoadReport {
  // The diagram file's write; ok when none was asked for.
  Status diagram;
  // In load order: kind by kind, document order within a kind.
  std::vector<ComponentReport> components;
  // In link id order, source before destination.
  std::vector<DanglingLink> dangling_links;
  // Why links of the workflow were left out; empty when none was.
  std::string links_error;
  // Why components past the load's bound were left out (with no report of their own); empty
  // when none was.
  std::string components_error;
};

// "loaded", "left out" or "skipped".
const char* OutcomeName(ComponentOutcome outcome);

}  // namespace plek::graph
