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

Status FetchRecord(http::HttpQuery* ws, std::string_view path, std::string* body,
                   http::Outcome* outcome) {
  return ws->Get(path, body, ws->limits().max_record_body_bytes, outcome,
                 ws->limits().record_request);
}

}  // namespace plek::catalog
