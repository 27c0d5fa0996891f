/*
 * Runs libcurl's global set-up under a once flag; concurrent callers wait for it, then read the
 * same stored code, failure included.
 */
#include "http/global_init.h"

#include <curl/curl.h>

#include <mutex>
#include <string>

namespace plek::http {

Status GlobalInit() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (code != CURLE_OK) {
    return Status::Error(std::string("cannot set up the HTTP client: ") + curl_easy_strerror(code));
  }
  return Status();
}

}  // namespace plek::http
