// Hints: one line each, beside a cause, on what to check or change. They are worded from what
// the client returned (the outcome of the request: how it failed, the URL and proxy it used), the
// environment's TLS root variables, and the catalog URL, never from the text of the cause.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "http/environment.h"
#include "http/outcome.h"

namespace plek::inspect {

// For a workspace-list request that failed: a URL without its trailing "/", a failed connection
// through a proxy (naming the proxy, password hidden, and its variable; a proxy that answered 407
// wants credentials), a certificate that is not trusted, one that is trusted but made out to
// other names than the host asked for (naming the host), a catalog that stalled before the
// connection stood or while it answered.
std::vector<std::string> ListFailureHints(std::string_view catalog_url,
                                          const http::Outcome& outcome,
                                          const http::HttpEnvironment& env);

// That nobody set the catalog URL, so the built-in default is used, and where to set it: the
// variable, or the key in one of the files `system_file` and `local_file`.
std::string BuiltInUrlHint(std::string_view system_file, std::string_view local_file);

// For a workspace-list answer whose status was not 2xx: a URL without its trailing "/", then the
// first bytes of the body (escaped), or that it had none.
std::vector<std::string> ListStatusHints(std::string_view catalog_url, std::string_view body_start);

// What a list status other than 2xx means and what to check: 404 the path, 401 and 403 the
// credentials, 407 the proxy's credentials, 5xx the catalog's own failure.
std::string ListStatusAdvice(long status);

}  // namespace plek::inspect
