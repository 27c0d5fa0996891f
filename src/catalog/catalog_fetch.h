// Fetching the workspace list and single records from the catalog service over an HttpQuery.
//
// Each call is one Get on the given query client, so its cookie store carries over from call to
// call. Same thread rules as HttpQuery: one thread, one request at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"
#include "catalog/record_limits.h"
#include "catalog/resource_path.h"
#include "http/http_query.h"
#include "json/text_map.h"

namespace plek::catalog {

// Workflow name to workflow document text; texts that the list's body holds as they are stay
// views into it, and the list keeps the body.
using WorkspaceList = json::TextMap;

// GETs the workspace list into `*body`, under the client's general body cap. Any answer that
// arrives counts, whatever its status. A failure names no URL: the list's caller names the
// catalog's. `outcome` may be null.
[[nodiscard]] Status FetchWorkspaceList(http::HttpQuery* ws, std::string* body,
                                        http::Outcome* outcome);

// The members of the list document's "Workflows", each name mapped to the value's text form; a
// later name replaces an earlier one. Anything else (no such member, an error page) is an empty
// list, or for a non-object value its one entry under the empty name.
// Takes the body.
WorkspaceList ParseWorkspaceList(std::string body);
// As above into `*list`, failing instead when the list would take more than `max_bytes` of
// memory, the body included: a short number such as 1e308 has a text form of hundreds of digits.
[[nodiscard]] Status ParseWorkspaceList(std::string body, std::uint64_t max_bytes,
                                        WorkspaceList* list);

// GETs the record at `path` (made by RecordPath) into `*body`, its body capped and its whole
// request bounded by `limits` (far below the list's: a record is about a kilobyte), and under the
// client's other bounds. A failure names the URL where the exchange stopped ("GET URL: ...").
// `outcome` may be null.
[[nodiscard]] Status FetchRecord(http::HttpQuery* ws, std::string_view path,
                                 const RecordLimits& limits, std::string* body,
                                 http::Outcome* outcome);

}  // namespace plek::catalog
