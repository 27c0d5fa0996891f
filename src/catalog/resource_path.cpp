#include "catalog/resource_path.h"

#include "http/url_codec.h"

namespace plek::catalog {

std::string_view KindName(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::kComputing:
      return "computing";
    case ResourceKind::kDatacenter:
      return "datacenter";
    case ResourceKind::kData:
      return "data";
    case ResourceKind::kStorage:
      return "storage";
  }
  return "";
}

Status RecordPath(ResourceKind kind, std::string_view id, std::string* path) {
  // Both are unreserved bytes, so escaping would leave them as they are.
  if (id == "." || id == "..") {
    return Status::Error("catalog id \"" + std::string(id) +
                         "\" is a dot segment and would name another resource; no request sent");
  }
  // Built in place: one allocation, none when `*path` is reused.
  const std::string_view kind_name = KindName(kind);
  path->clear();
  path->reserve(4 + kind_name.size() + id.size());
  path->append("v1/").append(kind_name).push_back('/');
  http::AppendEscapedPathSegment(id, path);
  return Status();
}

}  // namespace plek::catalog
