#include "http/transport.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "http/curl_options.h"
#include "http/gzip_decoder.h"
#include "http/proxy.h"
#include "http/transfer_loop.h"

namespace plek::http {
namespace {

// Empties `body` and gives its memory back: a failed body may have grown to the size limit.
void Discard(std::string* body) {
  body->clear();
  body->shrink_to_fit();
}

// How libcurl 7.88 words the refusal of an HTTP/2 head past its own bound, kHttp2HeadBytes: as a
// failed callback of nghttp2's, saying nothing of the size.
constexpr std::string_view kHttp2CallbackFailed = "nghttp2_session_mem_recv() returned -902";
constexpr std::uint64_t kHttp2HeadBytes = std::uint64_t{128} << 10;

// libcurl 7.88 over HTTP/1.x holds each head line whole before any callback sees it, and refuses
// one of CURL_MAX_HTTP_HEADER bytes or more, its line end included, as out of memory; a trailer
// line of a chunked body it refuses from 4096 bytes on, in the same words "in chunked-encoding".
constexpr std::uint64_t kHeadLineBytes = CURL_MAX_HTTP_HEADER;
constexpr std::uint64_t kTrailerLineBytes = 4096;
constexpr std::string_view kChunkedOutOfMemory = "Out of memory in chunked-encoding";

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

}  // namespace

Transport::Transport(const Limits& limits) : limits_(limits) {}

Transport::~Transport() {
  // Their sockets report to the watch, which goes last.
  transfers_.reset();
  easy_.reset();
  share_.reset();
}

void Transport::SetEnvironment(HttpEnvironment env) {
  env_ = std::move(env);
  strings_for_.clear();  // The proxy choice comes from the new environment.
  const char* file = env_.Get("SSL_CERT_FILE");
  const char* dir = env_.Get("SSL_CERT_DIR");
  roots_status_ = CheckRootsPath("SSL_CERT_FILE", file != nullptr ? file : "", false);
  if (roots_status_.ok()) {
    roots_status_ = CheckRootsPath("SSL_CERT_DIR", dir != nullptr ? dir : "", true);
  }
}

Status Transport::Aim(const std::string& base, std::string_view path) {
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

void Transport::Redirect(Url next) {
  current_ = std::move(next);
  // Should the resolved text not parse again, libcurl parses it, and reports it, itself.
  Url reparsed;
  if (!ParseUrl(current_.text, &reparsed, &owned_).ok()) owned_.reset();
  target_ = owned_.get();
}

Status Transport::Prepare() {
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

Status Transport::StringsFor(const Url& url, const StringOptions** strings) {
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

Status Transport::Transfer(Hop* hop, Outcome* outcome, HopEnd* end) {
  Request& sent = hop->request;
  sent.url = &current_;
  sent.parsed = target_;
  if (Status s = StringsFor(current_, &sent.strings); !s.ok()) {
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
    outcome->curl_code = code;
    long os_errno = 0;
    if (curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno) == CURLE_OK) {
      outcome->os_errno = static_cast<int>(os_errno);
    }
    // libcurl refuses a certificate with the same code whether its chain or its name failed;
    // the verdict it keeps tells the two apart.
    long verdict = -1;
    outcome->certificate_chain_trusted =
        code == CURLE_PEER_FAILED_VERIFICATION &&
        curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verdict) == CURLE_OK &&
        ChainTrusted(verdict);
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

}  // namespace plek::http
