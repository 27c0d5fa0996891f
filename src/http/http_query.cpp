#include "http/http_query.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "http/cookie_jar.h"
#include "http/proxy.h"
#include "http/url.h"

namespace plek::http {

// The sockets that the handle opened for the request under way, so the progress callback can tell
// when the TCP connection stands: libcurl's own connect time only comes after the TLS handshake.
struct ConnectWatch {
  std::vector<curl_socket_t> opened;
};

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr char kUserAgent[] = "plek-scheduler/" PLEK_VERSION;
constexpr std::uint64_t kSmallestBuffer = 4096;
// Room for the header lines of a usual answer, so collecting them does not grow the list.
constexpr size_t kUsualHeaderCount = 16;

struct Header {
  std::string name;
  std::string value;
};

// One request of an exchange, as the libcurl callbacks see it.
struct Hop {
  ConnectWatch* watch = nullptr;
  const Limits* limits = nullptr;
  std::uint64_t max_body_bytes = 0;
  bool https = false;
  std::string* body = nullptr;

  long status = 0;
  std::vector<Header> headers;  // Of the latest answer head received.
  bool headers_done = false;

  SteadyClock::time_point start;
  SteadyClock::time_point last_activity;
  bool request_sent = false;  // The connection stands (TCP and TLS) and the request went out.
  std::optional<SteadyClock::time_point> tcp_connected;
  curl_off_t last_received = 0;

  std::string failure;  // Why one of our callbacks ended the transfer.
  char error[CURL_ERROR_SIZE] = {};
};

bool IsFollowedStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

const Header* FindHeader(const std::vector<Header>& headers, std::string_view name) {
  for (const Header& header : headers) {
    if (EqualsIgnoreCase(header.name, name)) return &header;
  }
  return nullptr;
}

std::string DurationText(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

// Parses a decimal Content-Length; nothing for anything else.
std::optional<std::uint64_t> ParseLength(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

// Reserving the announced size saves the copies of a growing buffer on large answers.
bool OnHeadersDone(Hop* hop) {
  const Header* length = FindHeader(hop->headers, "content-length");
  if (length == nullptr || IsFollowedStatus(hop->status)) return true;
  const std::optional<std::uint64_t> n = ParseLength(length->value);
  if (!n) return true;
  if (*n > hop->max_body_bytes) {
    hop->failure = "answer body of " + std::to_string(*n) + " bytes is larger than the limit of " +
                   std::to_string(hop->max_body_bytes) + " bytes";
    return false;
  }
  hop->body->reserve(static_cast<size_t>(*n));
  return true;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  Hop* hop = static_cast<Hop*>(user);
  const size_t n = size * count;
  hop->last_activity = SteadyClock::now();
  std::string_view line(data, n);
  try {
    if (line.starts_with("HTTP/")) {  // A new answer head: an interim answer came before it.
      hop->headers.clear();
      hop->headers.reserve(kUsualHeaderCount);
      hop->headers_done = false;
      hop->status = 0;
      const size_t space = line.find(' ');
      if (space != std::string_view::npos) {
        for (size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
          hop->status = hop->status * 10 + (line[i] - '0');
        }
      }
      return n;
    }
    if (hop->headers_done) return n;  // Trailers.
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty()) {
      hop->headers_done = true;
      return OnHeadersDone(hop) ? n : 0;
    }
    if (line.front() == ' ' || line.front() == '\t') {  // An obsolete folded continuation.
      if (!hop->headers.empty()) hop->headers.back().value.append(" ").append(trimmed);
      return n;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    hop->headers.push_back(Header{std::string(Trim(line.substr(0, colon))),
                                  std::string(Trim(line.substr(colon + 1)))});
  } catch (const std::bad_alloc&) {
    hop->failure = "out of memory reading the answer headers";
    return 0;
  }
  return n;
}

// The smallest `limit` / 2^k that holds `needed`. Growing along these steps, the old buffer that a
// growth copies from holds at most half the limit, so a body at the limit costs about the limit;
// doubling from an arbitrary start could cost twice that.
size_t GrownCapacity(size_t needed, std::uint64_t limit) {
  std::uint64_t capacity = limit;
  while (capacity / 2 >= needed && capacity > kSmallestBuffer) capacity /= 2;
  return static_cast<size_t>(capacity);
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  Hop* hop = static_cast<Hop*>(user);
  const size_t n = size * count;
  hop->last_activity = SteadyClock::now();
  if (hop->body->size() + n > hop->max_body_bytes) {
    hop->failure =
        "answer body larger than the limit of " + std::to_string(hop->max_body_bytes) + " bytes";
    return 0;
  }
  try {
    const size_t needed = hop->body->size() + n;
    if (needed > hop->body->capacity()) {
      // A fresh string takes the capacity asked for; reserve on this one might double it.
      std::string grown;
      grown.reserve(GrownCapacity(needed, hop->max_body_bytes));
      grown.append(*hop->body);
      hop->body->swap(grown);
    }
    hop->body->append(data, n);
  } catch (const std::bad_alloc&) {
    hop->failure = "out of memory reading the answer body";
    return 0;
  }
  return n;
}

int OnPrereq(void* user, char*, char*, int, int) {
  Hop* hop = static_cast<Hop*>(user);
  hop->request_sent = true;
  hop->last_activity = SteadyClock::now();
  return CURL_PREREQFUNC_OK;
}

// libcurl bounds connecting as a whole; this tells the TCP connect and the TLS handshake apart,
// and ends a request that receives nothing for the stall bound.
int OnProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  Hop* hop = static_cast<Hop*>(user);
  const SteadyClock::time_point now = SteadyClock::now();
  if (received != hop->last_received) {
    hop->last_received = received;
    hop->last_activity = now;
  }
  if (!hop->request_sent) {
    if (!hop->tcp_connected) {
      for (const curl_socket_t fd : hop->watch->opened) {
        sockaddr_storage peer;
        socklen_t size = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0) {
          hop->tcp_connected = now;
          break;
        }
      }
    }
    if (!hop->tcp_connected) {
      if (now - hop->start <= hop->limits->connect) return 0;
      hop->failure = "no TCP connection within " + DurationText(hop->limits->connect);
      return 1;
    }
    if (!hop->https || now - *hop->tcp_connected <= hop->limits->tls_handshake) return 0;
    hop->failure = "TLS handshake not done within " + DurationText(hop->limits->tls_handshake);
    return 1;
  }
  if (now - hop->last_activity <= hop->limits->stall) return 0;
  hop->failure = "no data received for " + DurationText(hop->limits->stall);
  return 1;
}

curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* watch = static_cast<ConnectWatch*>(user);
  const curl_socket_t fd =
      ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd == CURL_SOCKET_BAD) return fd;
  try {
    watch->opened.push_back(fd);
  } catch (const std::bad_alloc&) {
    ::close(fd);
    return CURL_SOCKET_BAD;
  }
  return fd;
}

int OnCloseSocket(void* user, curl_socket_t fd) {
  auto* watch = static_cast<ConnectWatch*>(user);
  std::erase(watch->opened, fd);
  return ::close(fd);
}

// Sets options on one handle and keeps the first failure, so that every result is checked
// without a branch at each call.
class OptionSetter {
 public:
  explicit OptionSetter(CURL* easy) : easy_(easy) {}

  template <typename T>
  void Set(CURLoption option, T value, const char* name) {
    if (!status_.ok()) return;
    const CURLcode code = curl_easy_setopt(easy_, option, value);
    if (code != CURLE_OK) {
      status_ = Status::Error(std::string("cannot set ") + name +
                              " on the HTTP client: " + curl_easy_strerror(code));
    }
  }

  const Status& status() const { return status_; }

 private:
  CURL* easy_;
  Status status_;
};

// The URL for messages: no credentials.
std::string ShownUrl(const Url& url) {
  std::string shown = RefererFor(url);
  return shown.empty() ? url.text : shown;
}

Status AppendHeader(CurlSlist* list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list->get(), line.c_str());
  if (grown == nullptr) return Status::Error("out of memory building the request headers");
  (void)list->release();  // `grown` now heads the same list.
  list->reset(grown);
  return Status();
}

// The headers of every request: libcurl's default Accept and Proxy-Connection turned off, and
// Accept-Encoding as CURLOPT_ACCEPT_ENCODING would send it, which libcurl then leaves out instead
// of formatting it again for each request (the option still turns decompression on).
Status AppendPlainHeaders(CurlSlist* list) {
  Status built = AppendHeader(list, "Accept:");
  if (built.ok()) built = AppendHeader(list, "Proxy-Connection:");
  if (built.ok()) built = AppendHeader(list, "Accept-Encoding: gzip");
  return built;
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

// Empties `body` and gives its memory back: a failed body may have grown to the size limit.
void Discard(std::string* body) {
  body->clear();
  body->shrink_to_fit();
}

// The Set-Cookie values of the answer in `hop`, in the order received.
std::vector<std::string> SetCookieValues(const Hop& hop) {
  std::vector<std::string> values;
  for (const Header& header : hop.headers) {
    if (EqualsIgnoreCase(header.name, "set-cookie")) values.push_back(header.value);
  }
  return values;
}

// Our own reason when a callback ended the transfer, else libcurl's.
std::string FailureText(const Hop& hop, CURLcode code) {
  if (!hop.failure.empty()) return hop.failure;
  if (hop.error[0] != '\0') return hop.error;
  return curl_easy_strerror(code);
}

// Sets `easy` up for one request of an exchange: its URL, headers, proxy, roots and the callbacks'
// state in `hop`. `parsed` is libcurl's parse of `url.text`, or null for libcurl to parse it
// itself. `*set_strings` holds the string options as last set on `easy`, if known, and is kept up
// to date. A request without cookies or a Referer sends `plain_headers`, the list that
// AppendPlainHeaders builds; the others get theirs built in `*headers`. The list sent and `parsed`
// must outlive the transfer.
Status PrepareRequest(CURL* easy, CookieStore& jar, const Url& url, CURLU* parsed,
                      const std::string& referer, const Roots& default_roots,
                      std::optional<StringOptions>* set_strings, curl_slist* plain_headers,
                      CurlSlist* headers, Hop* hop) {
  const std::string cookie = CookieHeaderValue(jar.CookiesFor(url));
  curl_slist* sent = plain_headers;
  if (!cookie.empty() || !referer.empty()) {
    Status built = AppendPlainHeaders(headers);
    if (built.ok() && !cookie.empty()) built = AppendHeader(headers, "Cookie: " + cookie);
    if (built.ok() && !referer.empty()) built = AppendHeader(headers, "Referer: " + referer);
    if (!built.ok()) return built;
    sent = headers->get();
  }

  ProxyChoice proxy = ChooseProxy(url, [](const char* name) { return std::getenv(name); });
  StringOptions strings{std::move(proxy.proxy), std::move(proxy.no_proxy),
                        EnvOr("SSL_CERT_FILE", default_roots.file),
                        EnvOr("SSL_CERT_DIR", default_roots.dir)};

  OptionSetter options(easy);
  options.Set(CURLOPT_URL, url.text.c_str(), "CURLOPT_URL");
  // The transfer takes the URL's parts from here instead of parsing the text again.
  options.Set(CURLOPT_CURLU, parsed, "CURLOPT_CURLU");
  // libcurl copies each of these; setting one again to the same value changes nothing.
  if (*set_strings != strings) {
    set_strings->reset();
    // An empty proxy turns libcurl's own reading of the environment off.
    options.Set(CURLOPT_PROXY, strings.proxy.c_str(), "CURLOPT_PROXY");
    options.Set(CURLOPT_NOPROXY, strings.no_proxy.c_str(), "CURLOPT_NOPROXY");
    options.Set(CURLOPT_CAINFO, strings.ca_file.empty() ? nullptr : strings.ca_file.c_str(),
                "CURLOPT_CAINFO");
    options.Set(CURLOPT_CAPATH, strings.ca_dir.empty() ? nullptr : strings.ca_dir.c_str(),
                "CURLOPT_CAPATH");
    if (options.status().ok()) *set_strings = std::move(strings);
  }
  options.Set(CURLOPT_HTTPHEADER, sent, "CURLOPT_HTTPHEADER");
  options.Set(CURLOPT_ERRORBUFFER, hop->error, "CURLOPT_ERRORBUFFER");
  options.Set(CURLOPT_HEADERDATA, static_cast<void*>(hop), "CURLOPT_HEADERDATA");
  options.Set(CURLOPT_WRITEDATA, static_cast<void*>(hop), "CURLOPT_WRITEDATA");
  options.Set(CURLOPT_PREREQDATA, static_cast<void*>(hop), "CURLOPT_PREREQDATA");
  options.Set(CURLOPT_XFERINFODATA, static_cast<void*>(hop), "CURLOPT_XFERINFODATA");
  hop->start = SteadyClock::now();
  hop->last_activity = hop->start;
  return options.status();
}

}  // namespace

HttpQuery::HttpQuery() = default;
HttpQuery::HttpQuery(Limits limits) : limits_(limits) {}
HttpQuery::~HttpQuery() = default;
HttpQuery::HttpQuery(HttpQuery&&) noexcept = default;

HttpQuery& HttpQuery::operator=(HttpQuery&& other) noexcept {
  if (this == &other) return *this;
  easy_.reset();  // Its sockets report to the watch it leaves behind.
  baseurl = std::move(other.baseurl);
  jar = std::move(other.jar);
  Cookies = std::move(other.Cookies);
  limits_ = other.limits_;
  watch_ = std::move(other.watch_);
  easy_ = std::move(other.easy_);
  default_roots_ = std::move(other.default_roots_);
  set_strings_ = std::move(other.set_strings_);
  plain_headers_ = std::move(other.plain_headers_);
  return *this;
}

void HttpQuery::Init(std::string url) {
  baseurl = std::move(url);
  jar = std::make_unique<CookieJar>();
  Cookies.clear();
}

Status HttpQuery::EnsureHandle() {
  if (easy_ != nullptr) return Status();
  if (watch_ == nullptr) watch_ = std::make_unique<ConnectWatch>();
  CurlEasy easy(curl_easy_init());
  if (easy == nullptr) return Status::Error("cannot create an HTTP client handle");
  OptionSetter options(easy.get());
  options.Set(CURLOPT_OPENSOCKETFUNCTION, &OnOpenSocket, "CURLOPT_OPENSOCKETFUNCTION");
  options.Set(CURLOPT_OPENSOCKETDATA, static_cast<void*>(watch_.get()), "CURLOPT_OPENSOCKETDATA");
  options.Set(CURLOPT_CLOSESOCKETFUNCTION, &OnCloseSocket, "CURLOPT_CLOSESOCKETFUNCTION");
  options.Set(CURLOPT_CLOSESOCKETDATA, static_cast<void*>(watch_.get()), "CURLOPT_CLOSESOCKETDATA");
  options.Set(CURLOPT_HTTPGET, 1L, "CURLOPT_HTTPGET");
  // Our own redirect loop, so each hop gets its cookies, Referer and proxy.
  options.Set(CURLOPT_FOLLOWLOCATION, 0L, "CURLOPT_FOLLOWLOCATION");
  options.Set(CURLOPT_PROTOCOLS_STR, "http,https", "CURLOPT_PROTOCOLS_STR");
  options.Set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https", "CURLOPT_REDIR_PROTOCOLS_STR");
  options.Set(CURLOPT_USERAGENT, kUserAgent, "CURLOPT_USERAGENT");
  options.Set(CURLOPT_ACCEPT_ENCODING, "gzip", "CURLOPT_ACCEPT_ENCODING");
  options.Set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS),
              "CURLOPT_HTTP_VERSION");
  options.Set(CURLOPT_PATH_AS_IS, 1L, "CURLOPT_PATH_AS_IS");
  options.Set(CURLOPT_BUFFERSIZE, static_cast<long>(CURL_MAX_READ_SIZE), "CURLOPT_BUFFERSIZE");
  options.Set(CURLOPT_CONNECTTIMEOUT_MS,
              static_cast<long>((limits_.connect + limits_.tls_handshake).count()),
              "CURLOPT_CONNECTTIMEOUT_MS");
  options.Set(CURLOPT_SSL_VERIFYPEER, 1L, "CURLOPT_SSL_VERIFYPEER");
  options.Set(CURLOPT_SSL_VERIFYHOST, 2L, "CURLOPT_SSL_VERIFYHOST");
  options.Set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L, "CURLOPT_SUPPRESS_CONNECT_HEADERS");
  options.Set(CURLOPT_HEADERFUNCTION, &OnHeader, "CURLOPT_HEADERFUNCTION");
  options.Set(CURLOPT_WRITEFUNCTION, &OnBody, "CURLOPT_WRITEFUNCTION");
  options.Set(CURLOPT_PREREQFUNCTION, &OnPrereq, "CURLOPT_PREREQFUNCTION");
  options.Set(CURLOPT_XFERINFOFUNCTION, &OnProgress, "CURLOPT_XFERINFOFUNCTION");
  options.Set(CURLOPT_NOPROGRESS, 0L, "CURLOPT_NOPROGRESS");
  if (!options.status().ok()) return options.status();
  CurlSlist plain_headers;
  if (Status s = AppendPlainHeaders(&plain_headers); !s.ok()) return s;

  char* ca_file = nullptr;
  char* ca_dir = nullptr;
  if (curl_easy_getinfo(easy.get(), CURLINFO_CAINFO, &ca_file) == CURLE_OK && ca_file != nullptr) {
    default_roots_.file = ca_file;
  }
  if (curl_easy_getinfo(easy.get(), CURLINFO_CAPATH, &ca_dir) == CURLE_OK && ca_dir != nullptr) {
    default_roots_.dir = ca_dir;
  }
  easy_ = std::move(easy);
  plain_headers_ = std::move(plain_headers);
  set_strings_.reset();
  return Status();
}

Status HttpQuery::Get(std::string_view url, std::string* body) {
  return Get(url, body, limits_.max_body_bytes, nullptr);
}

Status HttpQuery::Get(std::string_view url, std::string* body, std::uint64_t max_body_bytes,
                      Outcome* outcome) {
  Outcome seen;
  const SteadyClock::time_point started = SteadyClock::now();
  Status status = Exchange(url, body, max_body_bytes, &seen);
  seen.bytes = body->size();
  seen.elapsed =
      std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - started);
  if (outcome != nullptr) *outcome = seen;
  return status;
}

Status HttpQuery::Exchange(std::string_view url, std::string* body, std::uint64_t max_body_bytes,
                           Outcome* outcome) {
  body->clear();
  if (Status s = GlobalInit(); !s.ok()) return s;
  if (jar == nullptr) return Status::Error("HTTP query used before Init");

  Url current;
  CurlUrl parsed;  // Of `current`; empty leaves the parsing to libcurl.
  if (Status s = ParseUrl(baseurl + std::string(url), &current, &parsed); !s.ok()) return s;
  if (!IsHttpScheme(current.scheme)) {
    return Status::Error("URL scheme \"" + current.scheme +
                         "\" is not http or https: " + ShownUrl(current));
  }
  if (Status s = EnsureHandle(); !s.ok()) return s;
  CURL* easy = easy_.get();

  std::string referer;
  for (int request = 1;; ++request) {
    body->clear();
    Hop hop;
    hop.watch = watch_.get();
    watch_->opened.clear();  // Sockets of earlier requests are connected or gone.
    hop.limits = &limits_;
    hop.max_body_bytes = max_body_bytes;
    hop.https = current.scheme == "https";
    hop.body = body;
    CurlSlist headers;
    if (Status s = PrepareRequest(easy, *jar, current, parsed.get(), referer, default_roots_,
                                  &set_strings_, plain_headers_.get(), &headers, &hop);
        !s.ok()) {
      return s;
    }
    const CURLcode code = curl_easy_perform(easy);
    // The header list, the parsed URL and the error buffer die before the next request.
    OptionSetter reset(easy);
    reset.Set(CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr), "CURLOPT_HTTPHEADER");
    reset.Set(CURLOPT_CURLU, static_cast<CURLU*>(nullptr), "CURLOPT_CURLU");
    reset.Set(CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr), "CURLOPT_ERRORBUFFER");

    if (hop.headers_done) outcome->status = hop.status;
    const Header* location = hop.headers_done ? FindHeader(hop.headers, "location") : nullptr;
    const bool redirect = location != nullptr && IsFollowedStatus(hop.status);
    if (hop.headers_done) jar->SetCookies(current, SetCookieValues(hop));
    // A final answer whose head arrived counts as received, even if its body then fails.
    if (hop.headers_done && !redirect) {
      for (const Cookie& c : jar->CookiesFor(current)) Cookies[c.name] = c.value;
    }
    if (code != CURLE_OK) {
      Discard(body);
      return Status::Error("GET " + ShownUrl(current) + ": " + FailureText(hop, code));
    }
    if (!reset.status().ok()) {
      Discard(body);
      return reset.status();
    }
    if (!redirect) return Status();

    Discard(body);
    outcome->redirects = request;
    if (request == kMaxRequests) {
      return Status::Error("GET " + ShownUrl(current) + ": stopped after " +
                           std::to_string(kMaxRequests) + " redirects");
    }
    Url next;
    if (Status s = ResolveUrl(current, location->value, &next); !s.ok()) {
      return Status::Error("GET " + ShownUrl(current) + ": bad redirect: " + s.message());
    }
    if (!IsHttpScheme(next.scheme)) {
      return Status::Error("GET " + ShownUrl(current) + ": redirect to URL scheme \"" +
                           next.scheme + "\", which is not http or https");
    }
    referer =
        current.scheme == "https" && next.scheme == "http" ? std::string() : RefererFor(current);
    current = std::move(next);
    // Should the resolved text not parse again, libcurl parses it, and reports it, itself.
    Url reparsed;
    if (!ParseUrl(current.text, &reparsed, &parsed).ok()) parsed.reset();
  }
}

}  // namespace plek::http
