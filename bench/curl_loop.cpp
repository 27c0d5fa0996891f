/*
 * Fetches the paths one after another over a single libcurl easy handle and adds up the body
 * sizes. The options are set once before the loop and each turn changes only the URL, so the
 * connection and cookies carry over. Append fills the shared buffer, which is emptied before each
 * transfer. The first failure ends the run and leaves *body_bytes unset.
 */
#include "bench/curl_loop.h"

#include <curl/curl.h>

#include "http/curl_handle.h"

namespace plek::bench {
namespace {

size_t Append(char* data, size_t size, size_t count, void* user) {
  // libcurl takes any return other than the size it offered as a write error and ends the
  // transfer.
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

Status CurlLoop(const std::string& base_url, const std::vector<std::string>& paths,
                const CurlLoopOptions& options, size_t* body_bytes) {
  http::CurlEasy easy(curl_easy_init());
  if (easy == nullptr) return Status::Error("curl_easy_init failed");
  // libcurl's own Accept and Proxy-Connection off, as our client turns them off.
  http::CurlSlist headers(curl_slist_append(nullptr, "Accept:"));
  if (headers == nullptr || curl_slist_append(headers.get(), "Proxy-Connection:") == nullptr) {
    return Status::Error("out of memory");
  }
  std::string body;
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, static_cast<void*>(&body));
  curl_easy_setopt(e, CURLOPT_USERAGENT, "plek-scheduler/" PLEK_VERSION);
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");  // The cookie engine, in memory.
  if (options.no_signal) curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  size_t total = 0;
  std::string url;
  for (const std::string& path : paths) {
    url.assign(base_url).append(path);
    body.clear();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    const CURLcode code = curl_easy_perform(e);
    if (code != CURLE_OK) return Status::Error(url + ": " + curl_easy_strerror(code));
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) return Status::Error(url + ": status " + std::to_string(status));
    // The body is already decoded here, so a gzip answer counts at its unpacked size.
    total += body.size();
  }
  *body_bytes = total;
  return Status();
}

}  // namespace plek::bench
