// HttpQuery: the client through which the service reads the catalog, one GET at a time.
//
// It holds the catalog's base URL, a cookie store carried from request to request, and the map of
// cookie values seen; redirects and cookies over the requests of one GET are its own, and the
// transfers are its Transport's (http/transport.h; libcurl's unless one is handed in), which keeps
// the open connections from GET to GET. Transport, TLS, HTTP/2 and the low-speed bound are
// libcurl's; gzip decoding, cookies, redirects, proxy choice and the other bounds are ours
// (libcurl's own differ from what the catalog needs, and its gzip decoding takes a cut stream for a
// whole one). The proxy and TLS root variables are read once, at Init.
//
// Not thread-safe: one thread, one request at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "http/cookie_store.h"
#include "http/environment.h"
#include "http/limits.h"
#include "http/outcome.h"

namespace plek::http {

class Transport;

class HttpQuery {
 public:
  // Empty: no base URL, no cookie store; Init comes before Get.
  HttpQuery();
  explicit HttpQuery(Limits limits);
  // As above, with the transfers run by `transport` in place of libcurl's; a test's scripted
  // transport, say.
  HttpQuery(Limits limits, std::unique_ptr<Transport> transport);
  ~HttpQuery();
  HttpQuery(const HttpQuery&) = delete;
  HttpQuery& operator=(const HttpQuery&) = delete;
  HttpQuery(HttpQuery&&) noexcept;
  HttpQuery& operator=(HttpQuery&&) noexcept;

  // The catalog's base URL: a literal prefix of every request URL.
  std::string baseurl;
  // Cookies of the catalog, in memory only; set by Init.
  std::unique_ptr<CookieStore> jar;
  // Cookie name to value: the cookies that applied to the final URL of each successful Get,
  // merged. Entries are only added or changed, never removed; past kMaxCookieMapNames names or
  // kMaxCookieMapBytes of names and values no new name is added.
  std::map<std::string, std::string> Cookies;

  // Sets `baseurl` to `url` unchanged, with a new empty cookie store and an empty `Cookies`, and
  // takes the proxy and TLS root variables from the process environment, once. Open connections
  // are kept.
  void Init(std::string url);
  // As above, with `env` standing in for the process environment.
  void Init(std::string url, HttpEnvironment env);

  // GETs `baseurl` + `url` (plain concatenation) and puts the whole answer body, decompressed, in
  // `*body`, whatever the status. Follows 301, 302, 303, 307 and 308 with a Location, up to
  // kMaxRequests requests. On failure (a URL that does not parse or is not http or https, no
  // connection, TLS or its roots, a bound of Limits, too many redirects, a broken answer: a body
  // cut short, gzip that does not reach its end whole, an encoding other than gzip) `*body` is
  // left empty and the Status says what failed, after "GET URL: " for the URL where the exchange
  // stopped (AtUrl). `Cookies` is updated when the final answer's headers arrived, even if its
  // body then fails.
  [[nodiscard]] Status Get(std::string_view url, std::string* body);

  // As Get above, with the body capped at `max_body_bytes` instead of the limits' default, the
  // whole exchange bounded by `request_bound` (default: the limits' `list_request`), and, when
  // `outcome` is not null, what the exchange saw written to it. A failure names no URL: the
  // caller names the one it knows, or the outcome's (AtUrl), once.
  [[nodiscard]] Status Get(std::string_view url, std::string* body, std::uint64_t max_body_bytes,
                           Outcome* outcome,
                           std::optional<std::chrono::milliseconds> request_bound = std::nullopt);

  const Limits& limits() const { return limits_; }

 private:
  Status Exchange(std::string_view url, std::string* body, std::uint64_t max_body_bytes,
                  Outcome* outcome, std::chrono::milliseconds request_bound,
                  std::chrono::steady_clock::time_point deadline, bool* aimed);

  Limits limits_;
  size_t cookie_bytes_ = 0;  // Of the names and values in `Cookies`.
  // Made by the first Init; kept by later ones, with its open connections.
  std::unique_ptr<Transport> transport_;
};

}  // namespace plek::http
