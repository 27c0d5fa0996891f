#include "http/curl_transport.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "http/answer.h"
#include "http/curl_bounds.h"
#include "http/curl_handle.h"
#include "http/curl_options.h"
#include "http/global_init.h"
#include "http/gzip_decoder.h"
#include "http/proxy.h"
#include "http/request.h"
#include "http/transfer_loop.h"

namespace plek::http {
namespace {

// The sockets' watch outlives every handle, which may close sockets until its very end: the
// destructor ends the handles first. The handles' callbacks point into it, so it never moves: it
// is held through a pointer.
class CurlTransport final : public Transport {
 public:
  explicit CurlTransport(const Limits& limits);
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  void SetEnvironment(HttpEnvironment env) override;
  // The parse of `base` is kept for the next call with the same base.
  [[nodiscard]] Status Aim(const std::string& base, std::string_view path) override;
  void Redirect(Url next) override;
  const Url& url() const override { return current_; }
  [[nodiscard]] Status Prepare() override;
  [[nodiscard]] Status Transfer(Hop* hop, Outcome* outcome, HopEnd* end) override;

 private:
  // Where TLS roots are read from: a PEM bundle and a hashed directory; empty for none.
  struct Roots {
    std::string file;
    std::string dir;
  };

  // The proxy and roots for a request to `url`, and the proxy it goes through (NO_PROXY applied)
  // written to `*outcome`; the last answer is kept for the next request to the same scheme and
  // host.
  Status StringsFor(const Url& url, const StringOptions** strings, Outcome* outcome);

  const Limits limits_;
  HttpEnvironment env_;  // As set.
  Status roots_status_;  // Whether the environment's roots can be read, as found when set.
  // Outlives the handles, which may close their sockets until their very end.
  ConnectWatch watch_;
  // Runs each transfer and keeps the open connections.
  std::unique_ptr<TransferLoop> transfers_;
  std::unique_ptr<GzipDecoder> gzip_;  // Reused by every gzip answer.
  // The answer under way; the handle's callbacks point at it from the handle's start to its end.
  Answer answer_;
  PlainHeaders plain_headers_;  // Of a request without cookies or a Referer; made with the handle.
  CurlShare share_;             // TLS sessions; outlives every easy handle that holds it.
  CurlEasy easy_;               // Made by Prepare; runs every transfer.
  Roots default_roots_;         // libcurl's built-in ones, for SSL_CERT_FILE or SSL_CERT_DIR unset.
  // On `easy_`; empty while unknown: none set yet, or one failed.
  std::optional<StringOptions> set_strings_;
  // The base URL as last parsed, so that requests under it need not be parsed again.
  std::string parsed_base_text_;
  std::optional<Url> parsed_base_;  // Empty: not parsed yet, or `parsed_base_text_` does not parse.
  CurlUrl parsed_base_handle_;      // libcurl's parse of it.
  CurlUrl request_handle_;          // A copy of that, given each joined request's path.
  // The URL aimed at, reused from exchange to exchange so that joining allocates nothing.
  Url current_;
  CurlUrl owned_;            // libcurl's parse of `current_`, when made for it alone.
  CURLU* target_ = nullptr;  // libcurl's parse of `current_`; null leaves the parsing to libcurl.
  // What StringsFor last chose, and for which "scheme://host": the strings, and the proxy that a
  // request goes through with them and its variable.
  std::string strings_for_;
  StringOptions strings_;
  std::string used_proxy_;
  const char* used_proxy_variable_ = nullptr;
};

// Empties `body` and gives its memory back: a failed body may have grown to the size limit.
void Discard(std::string* body) {
  body->clear();
  body->shrink_to_fit();
}

// How libcurl 7.88 words the refusal of an HTTP/2 head past its own bound, kHttp2HeadBytes: as a
// failed callback of nghttp2's, saying nothing of the size.
constexpr std::string_view kHttp2CallbackFailed = "nghttp2_session_mem_recv() returned -902";
constexpr std::uint64_t kHttp2HeadBytes = kCurlHttp2HeadBytes;

// libcurl 7.88 over HTTP/1.x holds each head line whole before any callback sees it, and refuses
// one of CURL_MAX_HTTP_HEADER bytes or more, its line end included, as out of memory; a trailer
// line of a chunked body it refuses from 4096 bytes on, in the same words "in chunked-encoding".
constexpr std::uint64_t kHeadLineBytes = kCurlHeadLineBytes;
constexpr std::uint64_t kTrailerLineBytes = kCurlTrailerLineBytes;
static_assert(kCurlHeadLineBytes == CURL_MAX_HTTP_HEADER);
static_assert(kCurlWritePieceBytes == CURL_MAX_WRITE_SIZE);
constexpr std::string_view kChunkedOutOfMemory = "Out of memory in chunked-encoding";
// libcurl's receive buffer. A read takes as much as the socket holds, up to the buffer's size,
// and the pages it touched count in the peak beside the body: at libcurl's largest (10 MiB), a
// third of a 20 MB list again on loopback. A 50 MB list is fetched as fast with this size.
constexpr long kReceiveBufferBytes = 256 << 10;

// Our own reason when a callback ended the transfer, else libcurl's.
std::string FailureText(const Answer& answer, CURLcode code) {
  if (!answer.failure.empty()) return answer.failure;
  const std::string libcurl = answer.error[0] != '\0' ? answer.error : curl_easy_strerror(code);
  if (!answer.headers_done && code == CURLE_OUT_OF_MEMORY) {
    return "answer head line too long: libcurl takes fewer than " + std::to_string(kHeadLineBytes) +
           " bytes a line, its end included (libcurl: " + libcurl + ")";
  }
  if (answer.headers_done && libcurl.find(kChunkedOutOfMemory) != std::string::npos) {
    return "answer trailer line too long: libcurl takes fewer than " +
           std::to_string(kTrailerLineBytes) +
           " bytes a trailer line, its end included (libcurl: " + libcurl + ")";
  }
  if (answer.error[0] == '\0') return libcurl;
  const std::string_view error(answer.error);
  if (!answer.headers_done && error.find(kHttp2CallbackFailed) != std::string_view::npos) {
    return "answer head refused over HTTP/2: libcurl takes at most " +
           std::to_string(kHttp2HeadBytes) +
           " bytes of header fields there (libcurl: " + std::string(error) + ")";
  }
  return std::string(error);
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

// Whether the verdict libcurl keeps for a refused certificate says its chain was trusted: X509_V_OK
// (0); 1, which libcurl sets when its own host-name check fails after the chain passed; and
// OpenSSL's own host-name and address mismatches (62, 64). Anything else is the chain's fault.
bool ChainTrusted(long verdict) {
  return verdict == 0 || verdict == 1 || verdict == 62 || verdict == 64;
}

// How a transfer that libcurl ended with `code` failed, in our own kinds.
FailureKind FailureOf(CURLcode code, const Answer& answer, CURL* easy, int os_errno) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return FailureKind::kHostNotResolved;
    case CURLE_COULDNT_RESOLVE_PROXY:
      return FailureKind::kProxyNotResolved;
    case CURLE_COULDNT_CONNECT:
      return os_errno == ECONNREFUSED ? FailureKind::kConnectRefused : FailureKind::kConnectFailed;
    case CURLE_PROXY:
      return FailureKind::kProxyFailed;
    case CURLE_SEND_ERROR:
      return FailureKind::kSendFailed;
    case CURLE_RECV_ERROR:
      return FailureKind::kReceiveFailed;
    case CURLE_GOT_NOTHING:
      return FailureKind::kNothingReceived;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_ABORTED_BY_CALLBACK:  // One of our bounds, from the transfer's watch.
      return answer.request_sent ? FailureKind::kTimedOutAfterRequest
                                 : FailureKind::kTimedOutBeforeRequest;
    case CURLE_PEER_FAILED_VERIFICATION: {
      // libcurl refuses a certificate with the same code whether its chain or its name failed;
      // the verdict it keeps tells the two apart.
      long verdict = -1;
      return curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verdict) == CURLE_OK &&
                     ChainTrusted(verdict)
                 ? FailureKind::kCertificateHostName
                 : FailureKind::kCertificateUntrusted;
    }
    case CURLE_SSL_ISSUER_ERROR:
      return FailureKind::kCertificateUntrusted;
    case CURLE_SSL_CACERT_BADFILE:
      return FailureKind::kRootsUnreadable;
    default:
      return answer.too_large || answer.body.over_limit() ? FailureKind::kTooLarge
                                                          : FailureKind::kOther;
  }
}

}  // namespace

CurlTransport::CurlTransport(const Limits& limits) : limits_(limits) {}

CurlTransport::~CurlTransport() {
  // Their sockets report to the watch, which goes last.
  transfers_.reset();
  easy_.reset();
  share_.reset();
}

void CurlTransport::SetEnvironment(HttpEnvironment env) {
  env_ = std::move(env);
  strings_for_.clear();  // The proxy choice comes from the new environment.
  const char* file = env_.Get("SSL_CERT_FILE");
  const char* dir = env_.Get("SSL_CERT_DIR");
  roots_status_ = CheckRootsPath("SSL_CERT_FILE", file != nullptr ? file : "", false);
  if (roots_status_.ok()) {
    roots_status_ = CheckRootsPath("SSL_CERT_DIR", dir != nullptr ? dir : "", true);
  }
}

Status CurlTransport::Aim(const std::string& base, std::string_view path) {
  if (Status s = GlobalInit(); !s.ok()) return s;
  if (parsed_base_text_ != base || !parsed_base_) {
    parsed_base_text_ = base;
    parsed_base_.emplace();
    request_handle_.reset();
    if (!ParseUrl(base, &*parsed_base_, &parsed_base_handle_).ok()) parsed_base_.reset();
  }
  owned_.reset();
  target_ = nullptr;
  // libcurl writes the escapes of a path set on its own in lower case, which would change what
  // goes on the wire, so a path with one is parsed whole.
  if (parsed_base_ && path.find('%') == std::string_view::npos &&
      JoinPath(*parsed_base_, path, &current_)) {
    // libcurl's parse of the base with the longer path: the transfer reads the URL's parts from
    // it. Without it libcurl parses the text, which costs more than setting the path.
    if (request_handle_ == nullptr) request_handle_.reset(curl_url_dup(parsed_base_handle_.get()));
    if (request_handle_ != nullptr && curl_url_set(request_handle_.get(), CURLUPART_PATH,
                                                   current_.path.c_str(), 0) == CURLUE_OK) {
      target_ = request_handle_.get();
    }
    return Status();
  }
  Status parsed = ParseUrl(base + std::string(path), &current_, &owned_);
  target_ = owned_.get();
  return parsed;
}

void CurlTransport::Redirect(Url next) {
  current_ = std::move(next);
  // Should the resolved text not parse again, libcurl parses it, and reports it, itself.
  Url reparsed;
  if (!ParseUrl(current_.text, &reparsed, &owned_).ok()) owned_.reset();
  target_ = owned_.get();
}

Status CurlTransport::Prepare() {
  if (easy_ != nullptr) return Status();
  if (transfers_ == nullptr) {
    auto transfers = std::make_unique<TransferLoop>();
    if (Status s = transfers->Init(); !s.ok()) return s;
    transfers_ = std::move(transfers);
  }
  if (gzip_ == nullptr) gzip_ = std::make_unique<GzipDecoder>();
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
  SetAnswerCallbacks(&options, &watch_);
  PointCallbacksAt(&options, &answer_);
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
  options.Set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes, "CURLOPT_BUFFERSIZE");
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
  options.Set(CURLOPT_SHARE, share_.get(), "CURLOPT_SHARE");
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
  easy_ = std::move(easy);
  plain_headers_ = std::move(plain_headers);
  set_strings_.reset();
  return Status();
}

Status CurlTransport::StringsFor(const Url& url, const StringOptions** strings, Outcome* outcome) {
  *strings = &strings_;
  if (strings_for_.size() == url.scheme.size() + 3 + url.host.size() &&
      strings_for_.starts_with(url.scheme) && strings_for_.ends_with(url.host) &&
      strings_for_.compare(url.scheme.size(), 3, "://") == 0) {
    outcome->proxy = used_proxy_;
    outcome->proxy_variable = used_proxy_variable_;
    return Status();
  }
  ProxyChoice proxy = ChooseProxy(url, [this](const char* name) { return env_.Get(name); });
  // libcurl applies NO_PROXY itself; the outcome says what it will make of it.
  const bool direct = proxy.proxy.empty() || NoProxyExempts(url.host, proxy.no_proxy);
  outcome->proxy = direct ? std::string() : proxy.proxy;
  outcome->proxy_variable = direct ? nullptr : proxy.variable;
  if (url.scheme == "https" && !roots_status_.ok()) return roots_status_;
  if (Status s = CheckProxy(proxy); !s.ok()) return s;
  strings_ = StringOptions{std::move(proxy.proxy), std::move(proxy.no_proxy),
                           VariableOr(env_, "SSL_CERT_FILE", default_roots_.file),
                           VariableOr(env_, "SSL_CERT_DIR", default_roots_.dir)};
  strings_for_ = url.scheme + "://" + url.host;
  used_proxy_ = outcome->proxy;
  used_proxy_variable_ = outcome->proxy_variable;
  return Status();
}

Status CurlTransport::Transfer(Hop* hop, Outcome* outcome, HopEnd* end) {
  Request sent;
  sent.url = &current_;
  sent.parsed = target_;
  sent.cookie = std::move(hop->cookie);
  sent.referer = std::move(hop->referer);
  if (Status s = StringsFor(current_, &sent.strings, outcome); !s.ok()) {
    end->failed = std::move(s);
    return Status();
  }

  CURL* easy = easy_.get();
  if (Status s = PrepareStrings(easy, *sent.strings, &set_strings_); !s.ok()) return s;
  CurlSlist headers;  // The handle points at it until ReleaseRequest.
  if (Status s = ApplyRequest(easy, sent, plain_headers_, &headers); !s.ok()) {
    (void)ReleaseRequest(easy);
    return s;
  }

  Answer& answer = answer_;
  answer = Answer();
  answer.easy = easy;
  answer.watch = &watch_;
  watch_.opened.clear();  // Sockets of earlier requests are connected or gone.
  answer.limits = &limits_;
  answer.gzip = gzip_.get();
  answer.https = current_.scheme == "https";
  answer.deadline = hop->deadline;
  answer.request_bound = hop->request_bound;
  answer.body.Reset(hop->body, hop->max_body_bytes);

  std::string loop_failure;
  const CURLcode code = transfers_->Run(easy, &WatchAnswer, &answer, &loop_failure);
  if (!loop_failure.empty() && answer.failure.empty()) answer.failure = std::move(loop_failure);

  if (answer.headers_done) {
    outcome->status = answer.head.status;
    outcome->version = VersionOf(easy);
    end->head = &answer.head;
    end->redirect = answer.discard_body;
  }
  outcome->request_sent = answer.request_sent;
  if (code != CURLE_OK) {
    long os_errno = 0;
    if (curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno) == CURLE_OK) {
      outcome->os_errno = static_cast<int>(os_errno);
    }
    outcome->failure = FailureOf(code, answer, easy, outcome->os_errno);
    long connect_status = 0;
    if (curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connect_status) == CURLE_OK) {
      outcome->proxy_status = connect_status;
    }
  }
  // Before the header list and the URL's parse that the handle points at change for the next hop.
  if (Status s = ReleaseRequest(easy); !s.ok()) return s;
  answer.easy = nullptr;

  if (code != CURLE_OK) {
    Discard(hop->body);
    // libcurl quotes a proxy it refuses whole, password and all.
    end->failed = Status::Error(HideProxy(FailureText(answer, code), sent.strings->proxy));
  } else if (!answer.headers_done) {  // libcurl takes a connection closed inside a head for an end.
    Discard(hop->body);
    end->failed = Status::Error("the answer ends inside its head");
  } else if (Status s = FinishAnswer(answer); !s.ok()) {
    Discard(hop->body);
    end->failed = std::move(s);
  }
  return Status();
}

std::unique_ptr<Transport> NewCurlTransport(const Limits& limits) {
  return std::make_unique<CurlTransport>(limits);
}

}  // namespace plek::http
