#include "http/http_query.h"

#include <utility>

#include "http/answer.h"
#include "http/cookie_jar.h"
#include "http/curl_options.h"
#include "http/gzip_decoder.h"
#include "http/proxy.h"
#include "http/transfer_loop.h"
#include "http/url.h"

namespace plek::http {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The URL for messages: no credentials.
std::string ShownUrl(const Url& url) {
  std::string shown = RefererFor(url);
  return shown.empty() ? url.text : shown;
}

// Empties `body` and gives its memory back: a failed body may have grown to the size limit.
void Discard(std::string* body) {
  body->clear();
  body->shrink_to_fit();
}

// Our own reason when a callback ended the transfer, else libcurl's.
std::string FailureText(const Answer& answer, CURLcode code) {
  if (!answer.failure.empty()) return answer.failure;
  if (answer.error[0] != '\0') return answer.error;
  return curl_easy_strerror(code);
}

HttpVersion VersionOf(CURL* easy) {
  long version = 0;
  if (curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version) != CURLE_OK) {
    return HttpVersion::kUnknown;
  }
  switch (version) {
    case CURL_HTTP_VERSION_1_0:
      return HttpVersion::k1_0;
    case CURL_HTTP_VERSION_1_1:
      return HttpVersion::k1_1;
    case CURL_HTTP_VERSION_2_0:
      return HttpVersion::k2;
    case CURL_HTTP_VERSION_3:
      return HttpVersion::k3;
    default:
      return HttpVersion::kUnknown;
  }
}

std::string VariableOr(const HttpEnvironment& env, const char* name, const std::string& fallback) {
  const char* value = env.Get(name);
  return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

}  // namespace

HttpQuery::HttpQuery() = default;
HttpQuery::HttpQuery(Limits limits) : limits_(limits) {}
HttpQuery::~HttpQuery() = default;
HttpQuery::HttpQuery(HttpQuery&&) noexcept = default;

HttpQuery& HttpQuery::operator=(HttpQuery&& other) noexcept {
  if (this == &other) return *this;
  // Their sockets report to the watch they leave behind.
  transfers_.reset();
  prepared_.reset();
  share_.reset();
  baseurl = std::move(other.baseurl);
  jar = std::move(other.jar);
  Cookies = std::move(other.Cookies);
  cookie_bytes_ = other.cookie_bytes_;
  limits_ = other.limits_;
  env_ = std::move(other.env_);
  roots_status_ = std::move(other.roots_status_);
  parsed_base_text_ = std::move(other.parsed_base_text_);
  parsed_base_ = std::move(other.parsed_base_);
  parsed_base_handle_ = std::move(other.parsed_base_handle_);
  request_handle_ = std::move(other.request_handle_);
  current_ = std::move(other.current_);
  strings_for_ = std::move(other.strings_for_);
  strings_ = std::move(other.strings_);
  watch_ = std::move(other.watch_);
  transfers_ = std::move(other.transfers_);
  gzip_ = std::move(other.gzip_);
  answer_ = std::move(other.answer_);
  share_ = std::move(other.share_);
  prepared_ = std::move(other.prepared_);
  default_roots_ = std::move(other.default_roots_);
  set_strings_ = std::move(other.set_strings_);
  plain_headers_ = std::move(other.plain_headers_);
  return *this;
}

void HttpQuery::Init(std::string url) { Init(std::move(url), HttpEnvironment::FromProcess()); }

void HttpQuery::Init(std::string url, HttpEnvironment env) {
  baseurl = std::move(url);
  jar = std::make_unique<CookieJar>();
  Cookies.clear();
  cookie_bytes_ = 0;
  env_ = std::move(env);
  strings_for_.clear();  // The proxy choice comes from the new environment.
  const char* file = env_.Get("SSL_CERT_FILE");
  const char* dir = env_.Get("SSL_CERT_DIR");
  roots_status_ = CheckRootsPath("SSL_CERT_FILE", file != nullptr ? file : "", false);
  if (roots_status_.ok()) {
    roots_status_ = CheckRootsPath("SSL_CERT_DIR", dir != nullptr ? dir : "", true);
  }
}

Status HttpQuery::EnsureHandle() {
  if (prepared_ != nullptr) return Status();
  if (watch_ == nullptr) watch_ = std::make_unique<ConnectWatch>();
  if (transfers_ == nullptr) {
    auto transfers = std::make_unique<TransferLoop>();
    if (Status s = transfers->Init(); !s.ok()) return s;
    transfers_ = std::move(transfers);
  }
  if (gzip_ == nullptr) gzip_ = std::make_unique<GzipDecoder>();
  if (answer_ == nullptr) answer_ = std::make_unique<Answer>();
  if (share_ == nullptr) {
    CurlShare share(curl_share_init());
    if (share == nullptr ||
        curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
      return Status::Error("cannot create an HTTP client handle");
    }
    share_ = std::move(share);
  }
  CurlEasy easy(curl_easy_init());
  if (easy == nullptr) return Status::Error("cannot create an HTTP client handle");
  OptionSetter options(easy.get());
  SetAnswerCallbacks(&options, watch_.get());
  PointCallbacksAt(&options, answer_.get());
  options.Set(CURLOPT_HTTPGET, 1L, "CURLOPT_HTTPGET");
  // One thread, and the resolver is libcurl's threaded one (it bounds a lookup without SIGALRM),
  // so libcurl need not guard each transfer against signals.
  options.Set(CURLOPT_NOSIGNAL, 1L, "CURLOPT_NOSIGNAL");
  // A transfer ended during a name lookup leaves the resolver's thread to finish alone: waiting
  // for it would hold the request past its bounds for as long as the lookup hangs.
  options.Set(CURLOPT_QUICK_EXIT, 1L, "CURLOPT_QUICK_EXIT");
  // Our own redirect loop, so each hop gets its cookies, Referer and proxy.
  options.Set(CURLOPT_FOLLOWLOCATION, 0L, "CURLOPT_FOLLOWLOCATION");
  options.Set(CURLOPT_PROTOCOLS_STR, "http,https", "CURLOPT_PROTOCOLS_STR");
  options.Set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https", "CURLOPT_REDIR_PROTOCOLS_STR");
  // No CURLOPT_ACCEPT_ENCODING: libcurl hands the bytes over as they came, and the gzip decoder
  // checks that the stream is whole.
  options.Set(CURLOPT_HTTP_CONTENT_DECODING, 0L, "CURLOPT_HTTP_CONTENT_DECODING");
  options.Set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS),
              "CURLOPT_HTTP_VERSION");
  options.Set(CURLOPT_PATH_AS_IS, 1L, "CURLOPT_PATH_AS_IS");
  options.Set(CURLOPT_BUFFERSIZE, static_cast<long>(CURL_MAX_READ_SIZE), "CURLOPT_BUFFERSIZE");
  options.Set(CURLOPT_CONNECTTIMEOUT_MS,
              static_cast<long>((limits_.connect + limits_.tls_handshake).count()),
              "CURLOPT_CONNECTTIMEOUT_MS");
  options.Set(CURLOPT_LOW_SPEED_LIMIT, limits_.low_speed_bytes_per_second,
              "CURLOPT_LOW_SPEED_LIMIT");
  options.Set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits_.low_speed_time.count()),
              "CURLOPT_LOW_SPEED_TIME");
  options.Set(CURLOPT_SSL_VERIFYPEER, 1L, "CURLOPT_SSL_VERIFYPEER");
  options.Set(CURLOPT_SSL_VERIFYHOST, 2L, "CURLOPT_SSL_VERIFYHOST");
  options.Set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L, "CURLOPT_SUPPRESS_CONNECT_HEADERS");
  if (!options.status().ok()) return options.status();
  PlainHeaders plain_headers;
  if (Status s = MakePlainHeaders(&plain_headers); !s.ok()) return s;

  char* ca_file = nullptr;
  char* ca_dir = nullptr;
  if (curl_easy_getinfo(easy.get(), CURLINFO_CAINFO, &ca_file) == CURLE_OK && ca_file != nullptr) {
    default_roots_.file = ca_file;
  }
  if (curl_easy_getinfo(easy.get(), CURLINFO_CAPATH, &ca_dir) == CURLE_OK && ca_dir != nullptr) {
    default_roots_.dir = ca_dir;
  }
  prepared_ = std::move(easy);
  plain_headers_ = std::move(plain_headers);
  set_strings_.reset();
  return Status();
}

Status HttpQuery::StringsFor(const Url& url, const StringOptions** strings) {
  const bool https = url.scheme == "https";
  if (https && !roots_status_.ok()) return roots_status_;
  *strings = &strings_;
  if (strings_for_.size() == url.scheme.size() + 3 + url.host.size() &&
      strings_for_.starts_with(url.scheme) && strings_for_.ends_with(url.host) &&
      strings_for_.compare(url.scheme.size(), 3, "://") == 0) {
    return Status();
  }
  ProxyChoice proxy = ChooseProxy(url, [this](const char* name) { return env_.Get(name); });
  if (Status s = CheckProxy(proxy); !s.ok()) return s;
  strings_ = StringOptions{std::move(proxy.proxy), std::move(proxy.no_proxy),
                           VariableOr(env_, "SSL_CERT_FILE", default_roots_.file),
                           VariableOr(env_, "SSL_CERT_DIR", default_roots_.dir)};
  strings_for_ = url.scheme + "://" + url.host;
  return Status();
}

Status HttpQuery::RequestUrl(std::string_view url, Url* joined, CurlUrl* owned, CURLU** target) {
  if (parsed_base_text_ != baseurl || !parsed_base_) {
    parsed_base_text_ = baseurl;
    parsed_base_.emplace();
    request_handle_.reset();
    if (!ParseUrl(baseurl, &*parsed_base_, &parsed_base_handle_).ok()) parsed_base_.reset();
  }
  owned->reset();
  *target = nullptr;
  // libcurl writes the escapes of a path set on its own in lower case, which would change what
  // goes on the wire, so a path with one is parsed whole.
  if (parsed_base_ && url.find('%') == std::string_view::npos &&
      JoinPath(*parsed_base_, url, joined)) {
    // libcurl's parse of the base with the longer path: the transfer reads the URL's parts from
    // it. Without it libcurl parses the text, which costs more than setting the path.
    if (request_handle_ == nullptr) request_handle_.reset(curl_url_dup(parsed_base_handle_.get()));
    if (request_handle_ != nullptr &&
        curl_url_set(request_handle_.get(), CURLUPART_PATH, joined->path.c_str(), 0) == CURLUE_OK) {
      *target = request_handle_.get();
    }
    return Status();
  }
  Status parsed = ParseUrl(baseurl + std::string(url), joined, owned);
  *target = owned->get();
  return parsed;
}

Status HttpQuery::Get(std::string_view url, std::string* body) {
  return Get(url, body, limits_.max_body_bytes, nullptr);
}

Status HttpQuery::Get(std::string_view url, std::string* body, std::uint64_t max_body_bytes,
                      Outcome* outcome, std::optional<std::chrono::milliseconds> request_bound) {
  Outcome seen;
  const SteadyClock::time_point started = SteadyClock::now();
  const std::chrono::milliseconds bound = request_bound.value_or(limits_.list_request);
  Status status = Exchange(url, body, max_body_bytes, &seen, bound, started + bound);
  seen.bytes = body->size();
  seen.elapsed =
      std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - started);
  if (outcome != nullptr) *outcome = seen;
  return status;
}

Status HttpQuery::Exchange(std::string_view url, std::string* body, std::uint64_t max_body_bytes,
                           Outcome* outcome, std::chrono::milliseconds request_bound,
                           SteadyClock::time_point deadline) {
  body->clear();
  if (Status s = GlobalInit(); !s.ok()) return s;
  if (jar == nullptr) return Status::Error("HTTP query used before Init");

  // Reused from Get to Get, so joining the base and the path allocates nothing.
  Url& current = current_;
  CurlUrl parsed;           // Of `current`, when made for this Get.
  CURLU* target = nullptr;  // libcurl's parse of `current`; null leaves the parsing to libcurl.
  if (Status s = RequestUrl(url, &current, &parsed, &target); !s.ok()) return s;
  if (!IsHttpScheme(current.scheme)) {
    return Status::Error("URL scheme \"" + current.scheme +
                         "\" is not http or https: " + ShownUrl(current));
  }
  if (Status s = EnsureHandle(); !s.ok()) return s;

  std::string referer;
  for (int request = 1;; ++request) {
    body->clear();
    if (SteadyClock::now() > deadline) {
      return Status::Error("GET " + ShownUrl(current) + ": " + RequestBoundText(request_bound));
    }
    Request sent;
    sent.url = &current;
    sent.parsed = target;
    const std::vector<Cookie> sent_cookies = jar->CookiesFor(current);
    if (Status s = BuildCookieHeader(sent_cookies, kMaxCookieHeaderBytes, &sent.cookie); !s.ok()) {
      return Status::Error("GET " + ShownUrl(current) + ": " + s.message());
    }
    sent.referer = std::move(referer);
    if (Status s = StringsFor(current, &sent.strings); !s.ok()) {
      return Status::Error("GET " + ShownUrl(current) + ": " + s.message());
    }

    CurlSlist headers;  // Outlives `transfer`, which points at it.
    if (Status s = PrepareStrings(prepared_.get(), *sent.strings, &set_strings_); !s.ok()) return s;
    // A handle of this transfer's own: none of libcurl's state passes from one to the next.
    CurlEasy transfer(curl_easy_duphandle(prepared_.get()));
    if (transfer == nullptr) return Status::Error("cannot create an HTTP client handle");
    CURL* easy = transfer.get();
    if (curl_easy_setopt(easy, CURLOPT_SHARE, share_.get()) != CURLE_OK) {
      return Status::Error("cannot set CURLOPT_SHARE on the HTTP client");
    }
    if (Status s = ApplyRequest(easy, sent, plain_headers_, &headers); !s.ok()) return s;

    Answer& answer = *answer_;
    answer = Answer();
    answer.easy = easy;
    answer.watch = watch_.get();
    watch_->opened.clear();  // Sockets of earlier requests are connected or gone.
    answer.limits = &limits_;
    answer.gzip = gzip_.get();
    answer.https = current.scheme == "https";
    answer.deadline = deadline;
    answer.request_bound = request_bound;
    answer.body.Reset(body, max_body_bytes);

    std::string loop_failure;
    const CURLcode code = transfers_->Run(easy, &WatchAnswer, &answer, &loop_failure);
    if (!loop_failure.empty() && answer.failure.empty()) answer.failure = std::move(loop_failure);
    ExplainFailure(&answer, code);

    const AnswerHead& head = answer.head;
    if (answer.headers_done) {
      outcome->status = head.status;
      outcome->version = VersionOf(easy);
    }
    // Ended here, before the URL's parse that it points at changes for the next hop.
    transfer.reset();
    answer.easy = nullptr;
    const bool redirect = answer.headers_done && answer.discard_body;
    if (answer.headers_done) jar->SetCookies(current, head.set_cookie);
    // A final answer whose head arrived counts as received, even if its body then fails. With no
    // cookie sent and none set, none can apply.
    if (answer.headers_done && !redirect && !(sent_cookies.empty() && head.set_cookie.empty())) {
      MergeCookieValues(jar->CookiesFor(current), CookieMapLimits(), &Cookies, &cookie_bytes_);
    }
    outcome->request_sent = answer.request_sent;
    if (code != CURLE_OK) {
      Discard(body);
      outcome->curl_code = code;
      long os_errno = 0;
      if (curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno) == CURLE_OK) {
        outcome->os_errno = static_cast<int>(os_errno);
      }
      // libcurl quotes a proxy it refuses whole, password and all.
      return Status::Error("GET " + ShownUrl(current) + ": " +
                           HideProxy(FailureText(answer, code), sent.strings->proxy));
    }
    if (!answer.headers_done) {  // libcurl takes a connection closed inside a head for an end.
      Discard(body);
      return Status::Error("GET " + ShownUrl(current) + ": the answer ends inside its head");
    }
    if (Status s = FinishAnswer(answer); !s.ok()) {
      Discard(body);
      return Status::Error("GET " + ShownUrl(current) + ": " + s.message());
    }
    if (!redirect) return Status();

    Discard(body);
    outcome->redirects = request;
    if (request == kMaxRequests) {
      return Status::Error("GET " + ShownUrl(current) + ": stopped after " +
                           std::to_string(kMaxRequests) + " redirects");
    }
    Url next;
    if (Status s = ResolveUrl(current, *head.location, &next); !s.ok()) {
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
    target = parsed.get();
  }
}

}  // namespace plek::http
