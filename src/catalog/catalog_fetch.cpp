/*
 * Fetching and parsing are separate steps joined by the body string: the list's body is fetched,
 * then moved into a parse that builds the map, while a record's body goes back unparsed.
 */
#include "catalog/catalog_fetch.h"

#include <utility>

namespace plek::catalog {

Status FetchWorkspaceList(http::HttpQuery* ws, std::string* body, http::Outcome* outcome) {
  return ws->Get(kWorkspaceListPath, body, ws->limits().max_body_bytes, outcome);
}

WorkspaceList ParseWorkspaceList(std::string body) {
  return json::TextMap::FromMemberWalk(std::move(body), "Workflows");
}

Status ParseWorkspaceList(std::string body, std::uint64_t max_bytes, WorkspaceList* list) {
  return json::TextMap::FromMemberWalk(std::move(body), "Workflows", max_bytes, list);
}

Status FetchRecord(http::HttpQuery* ws, std::string_view path, const RecordLimits& limits,
                   std::string* body, http::Outcome* outcome) {
  http::Outcome seen;
  // The outcome is dereferenced below for AtUrl, so a caller's null is swapped for a local that
  // lives until the return.
  if (outcome == nullptr) outcome = &seen;
  // No caller above knows the record's URL: it is named here.
  return http::AtUrl(ws->Get(path, body, limits.max_body_bytes, outcome, limits.request), *outcome);
}

}  // namespace plek::catalog
