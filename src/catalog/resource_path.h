// The catalog service's request paths: the workspace list and one record of each resource kind.
//
// Paths are relative to the catalog's base URL. Pure functions; safe from any thread.
#pragma once

#include <iterator>
#include <string>
#include <string_view>

#include "base/status.h"

namespace plek::catalog {

inline constexpr char kWorkspaceListPath[] = "v1/workspace/list";

// The resource kinds a workflow draws from.
enum class ResourceKind { kComputing, kDatacenter, kData, kStorage };

// What the catalog layer needs to know of a kind, one row each: a new kind is a row here, its
// record type in src/models/ and its list in the graph (graph::Graph, see docs/contributing.md).
struct ResourceKindRow {
  ResourceKind kind;
  // Its member name in a workflow document, which is also its path segment.
  std::string_view name;
  // Its record path without the id: "v1/<name>/".
  std::string_view path_prefix;
};

// Every kind, in the order a workflow's components are loaded, each at its enum's value.
inline constexpr ResourceKindRow kResourceKindTable[] = {
    {ResourceKind::kComputing, "computing", "v1/computing/"},
    {ResourceKind::kDatacenter, "datacenter", "v1/datacenter/"},
    {ResourceKind::kData, "data", "v1/data/"},
    {ResourceKind::kStorage, "storage", "v1/storage/"},
};

// Every kind, in the order a workflow's components are loaded.
inline constexpr ResourceKind kResourceKinds[] = {ResourceKind::kComputing,
                                                  ResourceKind::kDatacenter, ResourceKind::kData,
                                                  ResourceKind::kStorage};

// The row of `kind`.
constexpr const ResourceKindRow& KindRow(ResourceKind kind) {
  return kResourceKindTable[static_cast<int>(kind)];
}

static_assert(std::size(kResourceKindTable) == std::size(kResourceKinds));
static_assert(KindRow(ResourceKind::kComputing).kind == ResourceKind::kComputing &&
                  KindRow(ResourceKind::kDatacenter).kind == ResourceKind::kDatacenter &&
                  KindRow(ResourceKind::kData).kind == ResourceKind::kData &&
                  KindRow(ResourceKind::kStorage).kind == ResourceKind::kStorage,
              "each row sits at its kind's value");

// The kind's member name in a workflow document, which is also its path segment: "computing",
// "datacenter", "data", "storage".
std::string_view KindName(ResourceKind kind);

// Sets `*path` to the record path of catalog id `id`: "v1/<kind>/" and the id percent-encoded as
// one path segment. Fails for "." and "..", which a server would take as dot segments and so name
// another resource; `*path` is then untouched.
[[nodiscard]] Status RecordPath(ResourceKind kind, std::string_view id, std::string* path);

}  // namespace plek::catalog
