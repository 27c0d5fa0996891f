#include "catalog/resource_path.h"

#include "http/url_codec.h"

namespace plek::catalog {

std::string_view KindName(ResourceKind kind) { return KindRow(kind).name; }

Status RecordPath(ResourceKind kind, std::string_view id, std::string* path) {
  // Both are unreserved bytes, so escaping would leave them as they are.
  if (id == "." || id == "..") {
    return Status::Error("catalog id \"" + std::string(id) +
                         "\" is a dot segment and would name another resource; no request sent");
  }
  // Built in place: one allocation, none when `*path` is reused.
  const std::string_view prefix = KindRow(kind).path_prefix;
  path->reserve(prefix.size() + id.size());
  path->assign(prefix);
  http::AppendEscapedPathSegment(id, path);
  return Status();
}

}  // namespace plek::catalog
