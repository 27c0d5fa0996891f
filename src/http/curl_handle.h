// Owners of libcurl's C handles, so every handle is released exactly once on every path.
//
// Each owner is move-only and has the thread rules of the handle it holds: one thread at a time.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace plek::http {

struct CurlEasyDeleter {
  void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};
struct CurlShareDeleter {
  void operator()(CURLSH* share) const noexcept { (void)curl_share_cleanup(share); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
struct CurlStringDeleter {
  void operator()(char* text) const noexcept { curl_free(text); }
};

// One easy handle; alone, it keeps its open connections between transfers.
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
// One multi handle; it keeps the open connections of the transfers it ran.
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;
// A share handle: what several easy handles hold in common.
using CurlShare = std::unique_ptr<CURLSH, CurlShareDeleter>;
// A header list as CURLOPT_HTTPHEADER takes it.
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;
// A parsed URL of libcurl's URL API.
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;
// A string that libcurl allocated and the caller must free.
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

}  // namespace plek::http
