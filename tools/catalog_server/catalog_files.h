// Where the catalog server finds the document for a request: the file layout of a catalog
// directory.
//
//   <dir>/workspace_list.json    GET /v1/workspace/list
//   <dir>/<kind>/<id>.json       GET /v1/<kind>/<id>, kind one of computing, datacenter, data,
//                                storage; id the percent-decoded last path segment
//
// Pure functions over the file system; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plek::catalog {

// The file under `dir` that answers the request path `path` (the target before any "?", not
// decoded), or nothing when the path names no catalog document. An id that decodes to something
// that could leave its kind's directory ("/", NUL, "." or "..") or holds a broken escape names
// nothing.
std::optional<std::string> CatalogFileFor(const std::string& dir, std::string_view path);

// Decodes %XX escapes; nothing when an escape is broken.
std::optional<std::string> PercentDecode(std::string_view text);

// Reads the whole regular file at `path`; false when it cannot.
bool ReadWholeFile(const std::string& path, std::string* content);

}  // namespace plek::catalog
