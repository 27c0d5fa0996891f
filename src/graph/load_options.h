// LoadOptions: the side effects and bounds of one workflow load, chosen by its caller, and the
// bounds' production values.
//
// Plain values; no thread rules of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "catalog/record_limits.h"
#include "catalog/resource_path.h"
#include "graph/diagram_file.h"
#include "json/decode.h"

namespace plek::graph {

// What one record may take beyond its text: the elements of its lists, in the catalog's answer
// and in the component's own object each.
inline constexpr std::uint64_t kMaxRecordListBytes = json::kMaxListBytes;
// What the links map may take: each link's name and texts, and a fixed charge per link.
inline constexpr std::uint64_t kMaxLinksBytes = std::uint64_t{64} << 20;
// The fixed charge per link: its map node and record.
inline constexpr std::uint64_t kLinkEntryBytes = 160;
// What the components of one load may take before their requests: each its name, its place in
// the load, its record and, when asked for, its report.
inline constexpr std::uint64_t kMaxComponentsBytes = std::uint64_t{64} << 20;

struct LoadOptions {
  // Where the unescaped diagram is written; empty for nowhere.
  std::string diagram_path = kDiagramFileName;
  // When set, told how far the load is: once before the first component and after each one, with
  // how many components were handled (loaded, left out or skipped) of how many the document has.
  std::function<void(size_t handled, size_t total)> progress{};
  // When set, told the kind and workflow key of each component before its request is made (or
  // before it is skipped): the one under way until the next progress call.
  std::function<void(catalog::ResourceKind kind, std::string_view key)> component_started{};
  // The cap on each record answer's body and the bound on its whole request; a component whose
  // request fails on either is left out.
  catalog::RecordLimits record{};
  // A component whose record would pass this is left out.
  std::uint64_t max_record_list_bytes = kMaxRecordListBytes;
  // Links past this are left out, and the report says so.
  std::uint64_t max_links_bytes = kMaxLinksBytes;
  // Components past this are left out, and the report says so.
  std::uint64_t max_components_bytes = kMaxComponentsBytes;
};

}  // namespace plek::graph
