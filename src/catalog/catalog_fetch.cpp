#include "catalog/catalog_fetch.h"

#include <utility>

#include "json/result.h"

namespace plek::catalog {

Status FetchWorkspaceList(http::HttpQuery* ws, std::string* body, http::Outcome* outcome) {
  return ws->Get(kWorkspaceListPath, body, ws->limits().max_body_bytes, outcome);
}

WorkspaceList ParseWorkspaceList(std::string_view body) {
  WorkspaceList list;
  json::Lookup(body, "Workflows").Walk([&list](std::string_view name, const json::Result& value) {
    list.insert_or_assign(std::string(name), value.Text());
    return true;
  });
  return list;
}

Status FetchRecord(http::HttpQuery* ws, std::string_view path, std::string* body,
                   http::Outcome* outcome) {
  return ws->Get(path, body, ws->limits().max_record_body_bytes, outcome);
}

}  // namespace plek::catalog
