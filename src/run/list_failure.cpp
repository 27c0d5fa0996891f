/*
 * Turns the outcome of a workspace-list request into a ListTarget, and that target with the failed
 * status into a one-line cause. The catalog's and the proxy's passwords stay in the target and are
 * hidden only while the line is built. ListFailureErrno reads the outcome by itself, so it can be
 * called without a target.
 */
#include "run/list_failure.h"

#include <cerrno>

#include "conf/provenance.h"
#include "http/outcome.h"
#include "http/url.h"
#include "run/terminal_text.h"

namespace plek::run {

ListTarget ListTargetOf(std::string_view catalog_url, std::string_view origin,
                        const http::Outcome& outcome) {
  ListTarget target{std::string(catalog_url), std::string(origin)};
  if (!outcome.proxy.empty()) {
    target.proxy = outcome.proxy;
    target.proxy_variable = outcome.proxy_variable != nullptr ? outcome.proxy_variable : "";
  }
  // With no redirect this stays empty, and ListFailureCause then adds no "GET URL: " that would
  // repeat the catalog URL.
  if (outcome.redirects > 0) target.stopped_at = http::ShownUrl(outcome.url);
  return target;
}

std::string ListFailureCause(const ListTarget& target, const Status& failure) {
  // The client would blame the scheme of the bare request path.
  if (target.catalog_url.empty()) {
    std::string cause = "the workspace list request failed: the catalog URL is empty";
    if (!target.origin.empty()) cause += " (set so by " + EscapeControlBytes(target.origin) + ")";
    return cause;
  }
  std::string shown = EscapeControlBytes(http::RedactPassword(target.catalog_url));
  if (target.origin == conf::kDefaultOrigin) shown += " (built-in default)";
  if (!target.proxy.empty()) {
    shown += " through the proxy \"" + EscapeControlBytes(http::RedactPassword(target.proxy)) +
             "\" from " + EscapeControlBytes(target.proxy_variable);
  }
  std::string cause = "the workspace list request to " + shown + " failed: ";
  if (!target.stopped_at.empty()) cause += "GET " + EscapeControlBytes(target.stopped_at) + ": ";
  return cause + EscapeControlBytes(failure.message());
}

int ListFailureErrno(const http::Outcome& outcome) {
  // The system's own errno wins: a refused connection gives ECONNREFUSED even if EndedByBound also
  // holds.
  if (outcome.os_errno != 0) return outcome.os_errno;
  return http::EndedByBound(outcome) ? ETIMEDOUT : 0;
}

}  // namespace plek::run
