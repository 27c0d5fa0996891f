#include "catalog/resource_path.h"

#include "http/url_codec.h"

namespace plek::catalog {
namespace {

// "v1/<kind>/", whole, so that a path starts with one copy.
std::string_view PathPrefix(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::kComputing:
      return "v1/computing/";
    case ResourceKind::kDatacenter:
      return "v1/datacenter/";
    case ResourceKind::kData:
      return "v1/data/";
    case ResourceKind::kStorage:
      return "v1/storage/";
  }
  return "";
}

}  // namespace

std::string_view KindName(ResourceKind kind) {
  const std::string_view prefix = PathPrefix(kind);
  return prefix.empty() ? prefix : prefix.substr(3, prefix.size() - 4);
}

Status RecordPath(ResourceKind kind, std::string_view id, std::string* path) {
  // Both are unreserved bytes, so escaping would leave them as they are.
  if (id == "." || id == "..") {
    return Status::Error("catalog id \"" + std::string(id) +
                         "\" is a dot segment and would name another resource; no request sent");
  }
  // Built in place: one allocation, none when `*path` is reused.
  const std::string_view prefix = PathPrefix(kind);
  path->reserve(prefix.size() + id.size());
  path->assign(prefix);
  http::AppendEscapedPathSegment(id, path);
  return Status();
}

}  // namespace plek::catalog
