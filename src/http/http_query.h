// HttpQuery: the client through which the service reads the catalog, one GET at a time.
//
// It holds the catalog's base URL, a cookie store carried from request to request, and the map of
// cookie values seen. Each transfer runs on a libcurl easy handle of its own, duplicated from one
// that is set up once, so that no state of libcurl's outlives a transfer (libcurl 7.88 unfolds a
// folded first field line onto the previous transfer's last header, freed by then); the multi
// handle that runs the transfers keeps the open connections, and a share handle the TLS sessions.
// Transport, TLS, HTTP/2 and the low-speed bound are libcurl's; gzip decoding, cookies, redirects,
// proxy choice and the other bounds are ours (libcurl's own differ from what the catalog needs, and
// its gzip decoding takes a cut stream for a whole one). The proxy and TLS root variables are read
// once, at Init.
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
#include "http/environment.h"
#include "http/global_init.h"
#include "http/limits.h"
#include "http/request.h"

namespace plek::http {

struct Answer;
struct ConnectWatch;
class GzipDecoder;
class TransferLoop;

// Where TLS roots are read from: a PEM bundle and a hashed directory; empty for none.
struct Roots {
  std::string file;
  std::string dir;
};

// The HTTP version an answer came in.
enum class HttpVersion { kUnknown, k1_0, k1_1, k2, k3 };

// What one Get saw, for a caller that reports on it; filled on success and on failure alike.
struct Outcome {
  long status = 0;                       // Of the last answer whose head arrived; 0 when none did.
  std::uint64_t bytes = 0;               // Body bytes of the final answer, decoded.
  int redirects = 0;                     // Redirects followed.
  std::chrono::microseconds elapsed{0};  // From the first request's start to the end.
  HttpVersion version = HttpVersion::kUnknown;  // Of the last answer whose head arrived.
  // Of a failed transfer: libcurl's code (CURLE_OK when the failure came before or after one), the
  // system's errno behind it (0 when none), and whether the connection stood and the request went
  // out, which tells a catalog that never answered from one that stopped answering.
  int curl_code = 0;
  int os_errno = 0;
  bool request_sent = false;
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
  // left empty and
  // the Status says what failed. `Cookies` is updated when the final answer's headers arrived,
  // even if its body then fails.
  [[nodiscard]] Status Get(std::string_view url, std::string* body);

  // As Get above, with the body capped at `max_body_bytes` instead of the limits' default, the
  // whole exchange bounded by `request_bound` (default: the limits' `list_request`), and, when
  // `outcome` is not null, what the exchange saw written to it.
  [[nodiscard]] Status Get(std::string_view url, std::string* body, std::uint64_t max_body_bytes,
                           Outcome* outcome,
                           std::optional<std::chrono::milliseconds> request_bound = std::nullopt);

  const Limits& limits() const { return limits_; }

 private:
  Status EnsureHandle();
  Status Exchange(std::string_view url, std::string* body, std::uint64_t max_body_bytes,
                  Outcome* outcome, std::chrono::milliseconds request_bound,
                  std::chrono::steady_clock::time_point deadline);
  // The proxy and roots for a request to `url`; the last answer is kept for the next request to
  // the same scheme and host.
  Status StringsFor(const Url& url, const StringOptions** strings);
  // `baseurl` + `url`, parsed. `*target` is libcurl's parse of it, held in `*owned` or in
  // `request_handle_`, or null for libcurl to parse the text.
  Status RequestUrl(std::string_view url, Url* joined, CurlUrl* owned, CURLU** target);

  Limits limits_;
  size_t cookie_bytes_ = 0;  // Of the names and values in `Cookies`.
  HttpEnvironment env_;      // Taken at Init.
  Status roots_status_;      // Whether the environment's roots can be read, as found at Init.
  // Outlives the handle, which may close its sockets until its very end.
  std::unique_ptr<ConnectWatch> watch_;
  // Runs each transfer and keeps the open connections; after `watch_`, which must outlive them.
  std::unique_ptr<TransferLoop> transfers_;
  std::unique_ptr<GzipDecoder> gzip_;  // Reused by every gzip answer.
  // The answer under way; the handle's callbacks point at it from the handle's start to its end.
  std::unique_ptr<Answer> answer_;
  PlainHeaders plain_headers_;  // Of a request without cookies or a Referer; made with the handle.
  CurlShare share_;             // TLS sessions; outlives every easy handle that holds it.
  CurlEasy prepared_;           // Made by the first Get; never runs a transfer itself.
  Roots default_roots_;         // libcurl's built-in ones, for SSL_CERT_FILE or SSL_CERT_DIR unset.
  // On `prepared_`; empty while unknown: none set yet, or one failed.
  std::optional<StringOptions> set_strings_;
  // The base URL as last parsed, so that requests under it need not be parsed again.
  std::string parsed_base_text_;
  std::optional<Url> parsed_base_;  // Empty: not parsed yet, or `parsed_base_text_` does not parse.
  CurlUrl parsed_base_handle_;      // libcurl's parse of it.
  CurlUrl request_handle_;          // A copy of that, given each joined request's path.
  Url current_;                     // The URL of the request under way.
  // What StringsFor last chose, and for which "scheme://host".
  std::string strings_for_;
  StringOptions strings_;
};

}  // namespace plek::http
