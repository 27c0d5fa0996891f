// The catalog service's request paths: the workspace list and one record of each resource kind.
//
// Paths are relative to the catalog's base URL. Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"

namespace plek::catalog {

inline constexpr char kWorkspaceListPath[] = "v1/workspace/list";

// The resource kinds a workflow draws from.
enum class ResourceKind { kComputing, kDatacenter, kData, kStorage };

// Every kind, in the order a workflow's components are loaded.
inline constexpr ResourceKind kResourceKinds[] = {ResourceKind::kComputing,
                                                  ResourceKind::kDatacenter, ResourceKind::kData,
                                                  ResourceKind::kStorage};

// The kind's member name in a workflow document, which is also its path segment: "computing",
// "datacenter", "data", "storage".
std::string_view KindName(ResourceKind kind);

// Sets `*path` to the record path of catalog id `id`: "v1/<kind>/" and the id percent-encoded as
// one path segment. Fails for "." and "..", which a server would take as dot segments and so name
// another resource; `*path` is then untouched.
[[nodiscard]] Status RecordPath(ResourceKind kind, std::string_view id, std::string* path);

}  // namespace plek::catalog
