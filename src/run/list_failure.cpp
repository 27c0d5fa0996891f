#include "run/list_failure.h"

#include <curl/curl.h>

#include <cerrno>

#include "http/url.h"
#include "run/terminal_text.h"

namespace plek::run {

std::string ListFailureCause(std::string_view catalog_url, const Status& failure) {
  return "the workspace list request to " + EscapeControlBytes(http::RedactPassword(catalog_url)) +
         " failed: " + EscapeControlBytes(failure.message());
}

int ListFailureErrno(const http::Outcome& outcome) {
  if (outcome.os_errno != 0) return outcome.os_errno;
  // Our own bounds end a transfer from its watch; libcurl's from its own timers.
  if (outcome.curl_code == CURLE_OPERATION_TIMEDOUT ||
      outcome.curl_code == CURLE_ABORTED_BY_CALLBACK) {
    return ETIMEDOUT;
  }
  return 0;
}

}  // namespace plek::run
