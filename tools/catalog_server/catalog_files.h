// Where the catalog server finds the document for a request: the file layout of a catalog
// directory.
//
//   <dir>/workspace_list.json    GET /v1/workspace/list
//   <dir>/<kind>/<id>.json       GET /v1/<kind>/<id>, kind one of computing, datacenter, data,
//                                storage; id the percent-decoded last path segment
//
// Pure functions over the file system, and a cache of what they read; thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace plek::catalog_server {

// The file under `dir` that answers the request path `path` (the target before any "?", not
// decoded), or nothing when the path names no catalog document. An id that decodes to something
// that could leave its kind's directory ("/", NUL, "." or "..") or holds a broken escape names
// nothing.
std::optional<std::string> CatalogFileFor(const std::string& dir, std::string_view path);

// The one spelling of the document that `path` names: "/v1/workspace/list", or "/v1/<kind>/" and
// the decoded id (not a request path: the id is not escaped again). Two paths that name one file
// give one answer; nothing when `path` names no catalog document.
std::optional<std::string> CanonicalCatalogPath(std::string_view path);

// Decodes %XX escapes; nothing when an escape is broken.
std::optional<std::string> PercentDecode(std::string_view text);

// Reads the whole regular file at `path`, without a size bound; false when it cannot.
bool ReadWholeFile(const std::string& path, std::string* content);

// The documents of one catalog directory, each read from its file on its first request and kept
// once, whatever spelling of its path asked: a later change to a file is not seen. Thread-safe.
class CatalogCache {
 public:
  explicit CatalogCache(std::string dir) : dir_(std::move(dir)) {}

  // The document that answers request path `path`, or null when none does (no such file is kept
  // in mind: it is looked for again next time).
  std::shared_ptr<const std::string> Find(std::string_view path);
  // The documents kept.
  size_t size();

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };

  const std::string dir_;
  std::mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<const std::string>, Hash, std::equal_to<>>
      documents_;
};

}  // namespace plek::catalog_server
