#include "http/http_query.h"

#include <utility>

#include "http/answer_head.h"
#include "http/cookie_jar.h"
#include "http/curl_transport.h"
#include "http/hop.h"
#include "http/transport.h"
#include "http/url.h"

namespace plek::http {
namespace {

using SteadyClock = std::chrono::steady_clock;

}  // namespace

HttpQuery::HttpQuery() = default;
HttpQuery::HttpQuery(Limits limits) : limits_(limits) {}
HttpQuery::HttpQuery(Limits limits, std::unique_ptr<Transport> transport)
    : limits_(limits), transport_(std::move(transport)) {}
HttpQuery::~HttpQuery() = default;
HttpQuery::HttpQuery(HttpQuery&&) noexcept = default;
HttpQuery& HttpQuery::operator=(HttpQuery&&) noexcept = default;

void HttpQuery::Init(std::string url) { Init(std::move(url), HttpEnvironment::FromProcess()); }

void HttpQuery::Init(std::string url, HttpEnvironment env) {
  baseurl = std::move(url);
  jar = std::make_unique<CookieJar>();
  Cookies.clear();
  cookie_bytes_ = 0;
  if (transport_ == nullptr) transport_ = NewCurlTransport(limits_);
  transport_->SetEnvironment(std::move(env));
}

Status HttpQuery::Get(std::string_view url, std::string* body) {
  Outcome outcome;
  return AtUrl(Get(url, body, limits_.max_body_bytes, &outcome), outcome);
}

Status HttpQuery::Get(std::string_view url, std::string* body, std::uint64_t max_body_bytes,
                      Outcome* outcome, std::optional<std::chrono::milliseconds> request_bound) {
  Outcome seen;
  const SteadyClock::time_point started = SteadyClock::now();
  const std::chrono::milliseconds bound = request_bound.value_or(limits_.list_request);
  bool aimed = false;
  Status status = Exchange(url, body, max_body_bytes, &seen, bound, started + bound, &aimed);
  if (aimed) seen.url = transport_->url();
  seen.bytes = body->size();
  seen.elapsed =
      std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - started);
  if (outcome != nullptr) *outcome = seen;
  return status;
}

Status HttpQuery::Exchange(std::string_view url, std::string* body, std::uint64_t max_body_bytes,
                           Outcome* outcome, std::chrono::milliseconds request_bound,
                           SteadyClock::time_point deadline, bool* aimed) {
  body->clear();
  if (jar == nullptr) return Status::Error("HTTP query used before Init");
  if (Status s = transport_->Aim(baseurl, url); !s.ok()) return s;
  const Url& first = transport_->url();
  if (!IsHttpScheme(first.scheme)) {
    return Status::Error("URL scheme \"" + first.scheme +
                         "\" is not http or https: " + ShownUrl(first));
  }
  if (Status s = transport_->Prepare(); !s.ok()) return s;
  // From here on a request is made: the outcome names its URL. The failures above name their own.
  *aimed = true;

  // Each hop is the transport's; the redirects and cookies over them are ours. A failure of the
  // exchange ends the loop; one of the client itself returns as it is.
  Status failed;
  std::string referer;
  for (int request = 1;; ++request) {
    body->clear();
    const Url& current = transport_->url();
    if (SteadyClock::now() > deadline) {
      failed = Status::Error(RequestBoundText(request_bound));
      break;
    }
    Hop hop;
    const std::vector<Cookie> sent_cookies = jar->CookiesFor(current);
    if (Status s = BuildCookieHeader(sent_cookies, kMaxCookieHeaderBytes, &hop.cookie); !s.ok()) {
      failed = std::move(s);
      break;
    }
    hop.referer = std::move(referer);
    hop.body = body;
    hop.max_body_bytes = max_body_bytes;
    hop.deadline = deadline;
    hop.request_bound = request_bound;

    HopEnd end;
    if (Status s = transport_->Transfer(&hop, outcome, &end); !s.ok()) return s;
    if (end.head != nullptr) {
      jar->SetCookies(current, end.head->set_cookie);
      // A final answer whose head arrived counts as received, even if its body then fails. With
      // no cookie sent and none set, none can apply.
      if (!end.redirect && !(sent_cookies.empty() && end.head->set_cookie.empty())) {
        MergeCookieValues(jar->CookiesFor(current), CookieMapLimits(), &Cookies, &cookie_bytes_);
      }
    }
    if (!end.failed.ok()) {
      failed = std::move(end.failed);
      break;
    }
    if (!end.redirect) return Status();

    body->clear();
    body->shrink_to_fit();
    outcome->redirects = request;
    if (request == kMaxRequests) {
      failed = Status::Error("stopped after " + std::to_string(kMaxRequests) + " redirects");
      break;
    }
    Url next;
    if (Status s = ResolveUrl(current, *end.head->location, &next); !s.ok()) {
      failed = Status::Error("bad redirect: " + s.message());
      break;
    }
    if (!IsHttpScheme(next.scheme)) {
      failed = Status::Error("redirect to URL scheme \"" + next.scheme +
                             "\", which is not http or https");
      break;
    }
    referer =
        current.scheme == "https" && next.scheme == "http" ? std::string() : RefererFor(current);
    transport_->Redirect(std::move(next));
  }
  // Where the exchange stopped (the request that failed, or the redirect it would not follow) is
  // the outcome's URL, for the caller to name.
  return failed;
}

}  // namespace plek::http
