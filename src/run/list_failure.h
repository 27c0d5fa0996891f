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

// "the workspace list request to URL failed: CAUSE", the URL without its password, control bytes
// of both escaped.
std::string ListFailureCause(std::string_view catalog_url, const Status& failure);

// The errno that stands behind a failed request, for a supervisor that shows one: the system's
// own when libcurl saw one, ETIMEDOUT when a bound ended it, else 0 for none.
int ListFailureErrno(const http::Outcome& outcome);

}  // namespace plek::run
