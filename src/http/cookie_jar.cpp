#include "http/cookie_jar.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace plek::http {
namespace {

bool IsWsp(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsWsp(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsWsp(text.back())) text.remove_suffix(1);
  return text;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }

bool IsIpAddress(std::string_view host) {
  const std::string text(host);
  in_addr v4;
  in6_addr v6;
  return inet_pton(AF_INET, text.c_str(), &v4) == 1 || inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

// The attributes of RFC 6265 section 5.2 that the storage model reads; the last of each kind
// wins, and one whose value does not parse leaves the earlier in force.
struct Attributes {
  std::optional<CookieTime> expires;
  std::optional<long long> max_age;
  std::optional<std::string> domain;
  std::optional<std::string> path;
  bool secure = false;
  bool http_only = false;
};

// Max-Age: an optional "-" and digits; huge values saturate.
std::optional<long long> ParseMaxAge(std::string_view value) {
  bool negative = false;
  if (!value.empty() && value.front() == '-') {
    negative = true;
    value.remove_prefix(1);
  }
  if (value.empty()) return std::nullopt;
  long long n = 0;
  constexpr long long kMax = std::numeric_limits<long long>::max() / 10 - 9;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    if (n < kMax) n = n * 10 + (c - '0');
  }
  return negative ? -n : n;
}

void ParseAttribute(std::string_view name, std::string_view value, std::string_view request_path,
                    Attributes* attributes) {
  if (EqualsIgnoreCase(name, "expires")) {
    if (std::optional<CookieTime> t = ParseCookieDate(value)) attributes->expires = t;
  } else if (EqualsIgnoreCase(name, "max-age")) {
    if (std::optional<long long> n = ParseMaxAge(value)) attributes->max_age = n;
  } else if (EqualsIgnoreCase(name, "domain")) {
    if (value.empty()) return;
    if (value.front() == '.') value.remove_prefix(1);
    attributes->domain = Lower(value);
  } else if (EqualsIgnoreCase(name, "path")) {
    attributes->path = (value.empty() || value.front() != '/') ? DefaultCookiePath(request_path)
                                                               : std::string(value);
  } else if (EqualsIgnoreCase(name, "secure")) {
    attributes->secure = true;
  } else if (EqualsIgnoreCase(name, "httponly")) {
    attributes->http_only = true;
  }
}

CookieTime AddSeconds(CookieTime now, long long seconds) {
  const long long room =
      CookieTime::max().time_since_epoch().count() - now.time_since_epoch().count();
  if (seconds >= room) return CookieTime::max();
  return now + std::chrono::seconds(seconds);
}

CookieTime SystemNow() {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

}  // namespace

bool DomainMatches(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && !domain.empty() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.' && !IsIpAddress(host);
}

bool PathMatches(std::string_view request_path, std::string_view cookie_path) {
  if (request_path == cookie_path) return true;
  if (!request_path.starts_with(cookie_path)) return false;
  return (!cookie_path.empty() && cookie_path.back() == '/') ||
         request_path[cookie_path.size()] == '/';
}

std::string DefaultCookiePath(std::string_view request_path) {
  if (request_path.empty() || request_path.front() != '/') return "/";
  const size_t last = request_path.rfind('/');
  if (last == 0) return "/";
  return std::string(request_path.substr(0, last));
}

CookieJar::CookieJar() : CookieJar(SystemNow) {}

CookieJar::CookieJar(Clock clock) : clock_(std::move(clock)) {}

std::vector<Cookie> CookieJar::CookiesFor(const Url& url) {
  const CookieTime now = clock_();
  EvictExpired(now);
  std::vector<Cookie*> matching;
  for (Cookie& cookie : cookies_) {
    const bool domain_ok =
        cookie.host_only ? url.host == cookie.domain : DomainMatches(url.host, cookie.domain);
    if (!domain_ok || !PathMatches(url.path, cookie.path)) continue;
    if (cookie.secure && url.scheme != "https") continue;
    matching.push_back(&cookie);
  }
  std::sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
    if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
    if (a->creation != b->creation) return a->creation < b->creation;
    return a->creation_order < b->creation_order;
  });
  std::vector<Cookie> result;
  result.reserve(matching.size());
  for (Cookie* cookie : matching) {
    cookie->last_access = now;
    result.push_back(*cookie);
  }
  return result;
}

void CookieJar::SetCookies(const Url& url, const std::vector<std::string>& set_cookie) {
  const CookieTime now = clock_();
  for (const std::string& value : set_cookie) Store(url, value, now);
  EvictExpired(now);
}

std::vector<Cookie> CookieJar::All() {
  EvictExpired(clock_());
  return cookies_;
}

void CookieJar::Store(const Url& url, std::string_view set_cookie, CookieTime now) {
  const size_t semicolon = set_cookie.find(';');
  const std::string_view pair = set_cookie.substr(0, semicolon);
  std::string_view rest =
      semicolon == std::string_view::npos ? std::string_view() : set_cookie.substr(semicolon);
  const size_t equals = pair.find('=');
  if (equals == std::string_view::npos) return;
  const std::string_view name = Trim(pair.substr(0, equals));
  const std::string_view value = Trim(pair.substr(equals + 1));
  if (name.empty()) return;

  Attributes attributes;
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the ';'
    const size_t end = rest.find(';');
    const std::string_view av = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    const size_t av_equals = av.find('=');
    const std::string_view av_name = Trim(av.substr(0, av_equals));
    const std::string_view av_value =
        av_equals == std::string_view::npos ? std::string_view() : Trim(av.substr(av_equals + 1));
    ParseAttribute(av_name, av_value, url.path, &attributes);
  }

  Cookie cookie;
  cookie.name = std::string(name);
  cookie.value = std::string(value);
  cookie.creation = now;
  cookie.last_access = now;
  cookie.creation_order = next_order_++;
  if (attributes.max_age) {
    cookie.persistent = true;
    cookie.expiry =
        *attributes.max_age <= 0 ? CookieTime::min() : AddSeconds(now, *attributes.max_age);
  } else if (attributes.expires) {
    cookie.persistent = true;
    cookie.expiry = *attributes.expires;
  }
  if (attributes.domain && !attributes.domain->empty()) {
    if (!DomainMatches(url.host, *attributes.domain)) return;
    cookie.host_only = false;
    cookie.domain = *attributes.domain;
  } else {
    cookie.host_only = true;
    cookie.domain = url.host;
  }
  cookie.path = attributes.path ? *attributes.path : DefaultCookiePath(url.path);
  cookie.secure = attributes.secure;
  cookie.http_only = attributes.http_only;

  const auto old = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
    return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
  });
  if (old != cookies_.end()) {
    cookie.creation = old->creation;
    cookie.creation_order = old->creation_order;
    cookies_.erase(old);
  }
  if (cookie.expiry < now) return;  // It only removed its match.
  cookies_.push_back(std::move(cookie));
}

void CookieJar::EvictExpired(CookieTime now) {
  std::erase_if(cookies_, [now](const Cookie& c) { return c.expiry < now; });
}

}  // namespace plek::http
