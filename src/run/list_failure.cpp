/*
 * Words a failed list request and picks the errno to report with it.
 */
#include "run/list_failure.h"

#include <cerrno>

#include "http/outcome.h"
#include "http/url.h"
#include "run/terminal_text.h"

namespace plek::run {

std::string ListFailureCause(std::string_view catalog_url, const Status& failure) {
  // Redaction works on the raw URL; escaping comes after it.
  return "the workspace list request to " + EscapeControlBytes(http::RedactPassword(catalog_url)) +
         " failed: " + EscapeControlBytes(failure.message());
}

int ListFailureErrno(const http::Outcome& outcome) {
  // A system errno wins even when a bound also ended the request.
  if (outcome.os_errno != 0) return outcome.os_errno;
  return http::EndedByBound(outcome) ? ETIMEDOUT : 0;
}

}  // namespace plek::run
