#include "http/outcome.h"

#include <curl/curl.h>

namespace plek::http {

bool EndedByBound(const Outcome& outcome) {
  return outcome.curl_code == CURLE_OPERATION_TIMEDOUT ||
         outcome.curl_code == CURLE_ABORTED_BY_CALLBACK;
}

}  // namespace plek::http
