/*
 * Fetches a list of paths one after another through libcurl and adds up the body sizes. FetchAll
 * gives libcurl its Append callback and a single string buffer, which is emptied before each
 * request.
 */
#include "bench/bare_transport.h"

#include <curl/curl.h>

#include "http/curl_handle.h"

namespace plek::bench {
namespace {

// Returns the full byte count because libcurl treats any other value as a write error and aborts
// the transfer.
size_t Append(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

Status FetchAll(const std::string& base_url, const std::vector<std::string>& paths,
                size_t* body_bytes) {
  http::CurlEasy easy(curl_easy_init());
  if (easy == nullptr) return Status::Error("curl_easy_init failed");
  std::string body;
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, static_cast<void*>(&body));
  size_t total = 0;
  std::string url;
  for (const std::string& path : paths) {
    url.assign(base_url).append(path);
    // Without this, total would count earlier bodies again: two of 10 bytes would give 10 + 20.
    body.clear();
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    const CURLcode code = curl_easy_perform(easy.get());
    if (code != CURLE_OK) return Status::Error(url + ": " + curl_easy_strerror(code));
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) return Status::Error(url + ": status " + std::to_string(status));
    total += body.size();
  }
  *body_bytes = total;
  return Status();
}

}  // namespace plek::bench
