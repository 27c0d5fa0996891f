// Request: one request of an exchange as the client sends it, and the setting of the libcurl
// handle to send it: URL, headers, proxy and trusted roots.
//
// Plain values and functions; one thread per handle.
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "http/curl_handle.h"
#include "http/url.h"

namespace plek::http {

// The handle's string options as a request last set them, so the next sets only those that
// changed; empty for unset.
struct StringOptions {
  std::string proxy;
  std::string no_proxy;
  std::string ca_file;
  std::string ca_dir;
  bool operator==(const StringOptions&) const = default;
};

struct Request {
  const Url* url = nullptr;  // Where it goes; outlives the transfer.
  CURLU* parsed = nullptr;   // libcurl's parse of url->text, or null for libcurl's own.
  std::string cookie;        // The Cookie header's value; empty for none.
  std::string referer;       // The Referer header's value; empty for none.
  const StringOptions* strings = nullptr;  // Proxy and roots.
};

// What every request says it is.
inline constexpr char kUserAgent[] = "plek-scheduler/" PLEK_VERSION;

// Appends the headers of every request to `list`: the User-Agent, libcurl's default Accept turned
// off, and "Accept-Encoding: gzip", which we decode ourselves; for a request that may go through a
// proxy (`proxied`), libcurl's Proxy-Connection turned off as well. (Without a proxy libcurl sends
// none, and every header in the list costs a comparison for each header libcurl looks for.)
[[nodiscard]] Status AppendPlainHeaders(CurlSlist* list, bool proxied);

// The two lists AppendPlainHeaders makes, built once per handle.
struct PlainHeaders {
  CurlSlist direct;
  CurlSlist proxied;
};
[[nodiscard]] Status MakePlainHeaders(PlainHeaders* lists);

// Sets the proxy, the roots and the User-Agent of `strings` on `easy`, unless `*set_strings` (the
// string options as last set on `easy`, if known) says they are set already; keeps `*set_strings`
// up to date.
[[nodiscard]] Status PrepareStrings(CURL* easy, const StringOptions& strings,
                                    std::optional<StringOptions>* set_strings);

// Sets `easy` up to send `request`: its URL and headers. A request without a cookie or a Referer
// sends one of `plain_headers`; the others get theirs built in `*headers`. The list sent and
// `request.parsed` must outlive the transfer, until ReleaseRequest.
[[nodiscard]] Status ApplyRequest(CURL* easy, const Request& request,
                                  const PlainHeaders& plain_headers, CurlSlist* headers);

// Takes from `easy` what ApplyRequest pointed it at, so that it points at nothing freed.
[[nodiscard]] Status ReleaseRequest(CURL* easy);

// Checks that `path`, taken from environment variable `variable`, names a directory (`directory`)
// or a regular file: anything else, a FIFO say, would hold the TLS set-up for ever. An empty path
// is unset and passes.
[[nodiscard]] Status CheckRootsPath(const char* variable, const std::string& path, bool directory);

}  // namespace plek::http
