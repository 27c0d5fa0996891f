// HttpQuery: the client through which the service reads the catalog, one GET at a time.
//
// It holds the catalog's base URL, a cookie store carried from request to request, and the map of
// cookie values seen. Each HttpQuery owns one libcurl easy handle, reused by every request, so
// open connections are kept. Transport, TLS, HTTP/2 and gzip are libcurl's; cookies, redirects,
// proxy choice and time limits are ours (libcurl's own differ from what the catalog needs).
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
#include "http/curl_handle.h"
#include "http/global_init.h"

namespace plek::http {

struct ConnectWatch;

// Where TLS roots are read from: a PEM bundle and a hashed directory; empty for none.
struct Roots {
  std::string file;
  std::string dir;
};

// The handle's string options as a request last set them, so the next sets only those that
// changed; empty for unset.
struct StringOptions {
  std::string proxy;
  std::string no_proxy;
  std::string ca_file;
  std::string ca_dir;
  bool operator==(const StringOptions&) const = default;
};

// At most this many requests per Get: the first and up to 9 follow-ups.
inline constexpr int kMaxRequests = 10;
// Establishing the TCP connection.
inline constexpr std::chrono::milliseconds kConnectTimeout = std::chrono::seconds(30);
// The TLS handshake, once the TCP connection stands.
inline constexpr std::chrono::milliseconds kTlsHandshakeTimeout = std::chrono::seconds(10);
// No byte received for this long ends the request: a silent catalog must not hold the service
// forever.
inline constexpr std::chrono::milliseconds kStallTimeout = std::chrono::seconds(120);
// The largest answer body read; beyond it the request fails instead of exhausting memory.
inline constexpr std::uint64_t kMaxBodyBytes = std::uint64_t{1} << 30;
// The largest body of a catalog record answer: a record is about a kilobyte, so a far lower cap
// keeps a compressed bomb from costing a gigabyte per component.
inline constexpr std::uint64_t kMaxRecordBodyBytes = std::uint64_t{16} << 20;

// The bounds of one request; the defaults are the constants above. Tests shorten them. The time
// bounds are checked about once a second, so a request ends up to a second after one passes.
struct Limits {
  std::chrono::milliseconds connect = kConnectTimeout;
  std::chrono::milliseconds tls_handshake = kTlsHandshakeTimeout;
  std::chrono::milliseconds stall = kStallTimeout;
  std::uint64_t max_body_bytes = kMaxBodyBytes;
  std::uint64_t max_record_body_bytes = kMaxRecordBodyBytes;
};

// What one Get saw, for a caller that reports on it; filled on success and on failure alike.
struct Outcome {
  long status = 0;                       // Of the last answer whose head arrived; 0 when none did.
  std::uint64_t bytes = 0;               // Body bytes of the final answer, decoded.
  int redirects = 0;                     // Redirects followed.
  std::chrono::microseconds elapsed{0};  // From the first request's start to the end.
};

class HttpQuery {
 public:
  // Empty: no base URL, no cookie store; Init comes before Get.
  HttpQuery();
  explicit HttpQuery(Limits limits);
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
  // merged. Entries are only added or changed, never removed.
  std::map<std::string, std::string> Cookies;

  // Sets `baseurl` to `url` unchanged, with a new empty cookie store and an empty `Cookies`.
  // Open connections are kept.
  void Init(std::string url);

  // GETs `baseurl` + `url` (plain concatenation) and puts the whole answer body, decompressed, in
  // `*body`, whatever the status. Follows 301, 302, 303, 307 and 308 with a Location, up to
  // kMaxRequests requests. On failure (a URL that does not parse or is not http or https, no
  // connection, TLS, a time limit, too many redirects, a broken answer) `*body` is left empty and
  // the Status says what failed. `Cookies` is updated when the final answer's headers arrived,
  // even if its body then fails.
  [[nodiscard]] Status Get(std::string_view url, std::string* body);

  // As Get above, with the body capped at `max_body_bytes` instead of the limits' default, and,
  // when `outcome` is not null, what the exchange saw written to it.
  [[nodiscard]] Status Get(std::string_view url, std::string* body, std::uint64_t max_body_bytes,
                           Outcome* outcome);

  const Limits& limits() const { return limits_; }

 private:
  Status EnsureHandle();
  Status Exchange(std::string_view url, std::string* body, std::uint64_t max_body_bytes,
                  Outcome* outcome);

  Limits limits_;
  // Outlives the handle, which may close its sockets until its very end.
  std::unique_ptr<ConnectWatch> watch_;
  CurlSlist plain_headers_;  // Of a request without cookies or a Referer; made with the handle.
  CurlEasy easy_;            // Made by the first Get.
  Roots default_roots_;      // libcurl's built-in ones, for SSL_CERT_FILE or SSL_CERT_DIR unset.
  std::optional<StringOptions> set_strings_;  // Empty while unknown: none set yet, or one failed.
};

}  // namespace plek::http
