// How a failed workspace-list request is worded, one line, for everyone who reports it: the
// inspector on standard error and the service to its supervisor.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"
#include "http/outcome.h"

namespace plek::run {

// Where the list request went, as its cause names it.
struct ListTarget {
  std::string catalog_url;
  // Where the URL came from, as conf::KeyOrigin names it ("default" for the built-in one).
  std::string origin{};
  // The proxy the request went through, password and all, and its variable; empty when direct.
  std::string proxy{};
  std::string proxy_variable{};
  // Where the request stopped when a redirect led it away from the catalog URL, credentials
  // hidden; empty otherwise.
  std::string stopped_at{};
};

// The target of the list request to `catalog_url` (set by `origin`), with the proxy that the
// client used for it and where it stopped after redirects, as its `outcome` says.
ListTarget ListTargetOf(std::string_view catalog_url, std::string_view origin,
                        const http::Outcome& outcome);

// "the workspace list request to URL failed: CAUSE", the URL without its password and followed by
// " (built-in default)" when nobody set it and by " through the proxy "P" from VARIABLE" (the
// proxy's password hidden) when one was used, and CAUSE after "GET URL: " when a redirect led the
// request to another URL, control bytes escaped; the client's own cause names no URL. An empty URL
// is said to be empty, with where it was set so, in place of the client's own words.
std::string ListFailureCause(const ListTarget& target, const Status& failure);

// The errno that stands behind a failed request, for a supervisor that shows one: the system's
// own when libcurl saw one, ETIMEDOUT when a bound ended it, else 0 for none.
int ListFailureErrno(const http::Outcome& outcome);

}  // namespace plek::run
