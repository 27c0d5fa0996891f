#include "http/cookie_jar.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "base/ascii.h"
#include "base/decimal.h"

namespace plek::http {
namespace {

std::string_view Trim(std::string_view text) { return plek::Trim(text, kSpaceAndTab); }

// An address rather than a name, so no parent domain holds cookies for it. A final dot changes no
// address, and libcurl writes a shortened IPv4 form ("127.1") out in full only without one.
bool IsIpAddress(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  const std::string text(host);
  in_addr v4;
  in6_addr v6;
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return true;
  // inet_aton reads every IPv4 form the resolver does; it stops at white space, so only hosts of
  // number characters go to it.
  return text.find_first_not_of("0123456789abcdefxABCDEFX.") == std::string::npos &&
         inet_aton(text.c_str(), &v4) != 0;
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
  const bool negative = value.starts_with('-');
  if (negative) value.remove_prefix(1);
  const std::optional<std::uint64_t> n =
      ParseDecimalSaturating(value, std::numeric_limits<long long>::max());
  if (!n) return std::nullopt;
  const auto magnitude = static_cast<long long>(*n);
  return negative ? -magnitude : magnitude;
}

void ParseAttribute(std::string_view name, std::string_view value, std::string_view request_path,
                    Attributes* attributes) {
  if (value.size() > kMaxAttributeValueBytes) return;
  if (EqualsIgnoreAsciiCase(name, "expires")) {
    if (std::optional<CookieTime> t = ParseCookieDate(value)) attributes->expires = t;
  } else if (EqualsIgnoreAsciiCase(name, "max-age")) {
    if (std::optional<long long> n = ParseMaxAge(value)) attributes->max_age = n;
  } else if (EqualsIgnoreAsciiCase(name, "domain")) {
    if (value.empty()) return;
    if (value.front() == '.') value.remove_prefix(1);
    attributes->domain = AsciiLower(value);
  } else if (EqualsIgnoreAsciiCase(name, "path")) {
    attributes->path = (value.empty() || value.front() != '/') ? DefaultCookiePath(request_path)
                                                               : std::string(value);
  } else if (EqualsIgnoreAsciiCase(name, "secure")) {
    attributes->secure = true;
  } else if (EqualsIgnoreAsciiCase(name, "httponly")) {
    attributes->http_only = true;
  }
}

CookieTime AddSeconds(CookieTime now, long long seconds) {
  constexpr long long kLimit = CookieTime::max().time_since_epoch().count() / 1000 - 1;
  const long long now_seconds =
      std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
  if (seconds >= kLimit - std::max(now_seconds, 0LL)) return CookieTime::max();
  return now + std::chrono::seconds(seconds);
}

CookieTime SystemNow() {
  return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

// RFC 6265bis: a control character other than a tab in the name or value makes the whole
// Set-Cookie void; sent back, a CR or LF would split our own request.
bool HasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7F;
  });
}

// Names and domains hold no NUL (a name with one is refused, a domain matches a host), so the first
// two NULs mark the fields apart.
std::string Key(std::string_view name, std::string_view domain, std::string_view path) {
  std::string key;
  key.reserve(name.size() + domain.size() + path.size() + 2);
  key.append(name).push_back('\0');
  key.append(domain).push_back('\0');
  key.append(path);
  return key;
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

CookieJar::CookieJar(Clock clock, CookieLimits limits)
    : clock_(std::move(clock)),
      limits_{std::max<size_t>(limits.per_domain, 1), std::max<size_t>(limits.total, 1)} {}

CookieJar::~CookieJar() = default;

std::vector<Cookie> CookieJar::CookiesFor(const Url& url) {
  if (all_.empty()) return {};  // The usual case with a catalog that sets none.
  const CookieTime now = clock_();
  EvictExpired(now);
  std::vector<Stored*> matching;
  // Only the host itself and its parent domains can hold a cookie for it.
  const auto collect = [&](std::string_view domain, bool is_host) {
    const auto found = by_domain_.find(std::string(domain));
    if (found == by_domain_.end()) return;
    for (Stored* stored : found->second) {
      const Cookie& cookie = stored->cookie;
      if (cookie.host_only && !is_host) continue;
      if (!PathMatches(url.path, cookie.path)) continue;
      if (cookie.secure && url.scheme != "https") continue;
      matching.push_back(stored);
    }
  };
  const std::string_view host = url.host;
  collect(host, true);
  if (!IsIpAddress(host)) {
    for (size_t dot = host.find('.'); dot != std::string_view::npos;
         dot = host.find('.', dot + 1)) {
      if (dot + 1 < host.size()) collect(host.substr(dot + 1), false);
    }
  }
  std::sort(matching.begin(), matching.end(), [](const Stored* a, const Stored* b) {
    const Cookie& x = a->cookie;
    const Cookie& y = b->cookie;
    if (x.path.size() != y.path.size()) return x.path.size() > y.path.size();
    if (x.creation != y.creation) return x.creation < y.creation;
    return x.creation_order < y.creation_order;
  });
  std::vector<Cookie> result;
  result.reserve(matching.size());
  for (Stored* stored : matching) {
    stored->cookie.last_access = now;
    Touch(stored);
    result.push_back(stored->cookie);
  }
  return result;
}

void CookieJar::SetCookies(const Url& url, const std::vector<std::string>& set_cookie) {
  const CookieTime now = clock_();
  EvictExpired(now);  // Before the limits, so that an expired cookie goes before a live one.
  for (const std::string& value : set_cookie) Store(url, value, now);
}

std::vector<Cookie> CookieJar::All() {
  EvictExpired(clock_());
  std::vector<const Cookie*> sorted;
  sorted.reserve(by_key_.size());
  for (const auto& [key, stored] : by_key_) sorted.push_back(&stored->cookie);
  std::sort(sorted.begin(), sorted.end(),
            [](const Cookie* a, const Cookie* b) { return a->creation_order < b->creation_order; });
  std::vector<Cookie> all;
  all.reserve(sorted.size());
  for (const Cookie* cookie : sorted) all.push_back(*cookie);
  return all;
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
  if (name.empty() || name.size() + value.size() > kMaxCookieBytes) return;
  if (HasControl(name) || HasControl(value)) return;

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

  // RFC 6265bis name prefixes: such a cookie came over https with Secure, and a "__Host-" one is
  // also for this host alone and the whole site.
  const bool secure_origin = url.scheme == "https" && cookie.secure;
  if (StartsWithIgnoreAsciiCase(cookie.name, "__Secure-") && !secure_origin) return;
  if (StartsWithIgnoreAsciiCase(cookie.name, "__Host-") &&
      !(secure_origin && cookie.host_only && attributes.path == "/")) {
    return;
  }

  const auto old = by_key_.find(Key(cookie.name, cookie.domain, cookie.path));
  if (old != by_key_.end()) {
    cookie.creation = old->second->cookie.creation;
    cookie.creation_order = old->second->cookie.creation_order;
    Remove(old->second.get());
  }
  if (cookie.expiry < now) return;  // It only removed its match.
  Insert(std::move(cookie));
}

void CookieJar::Insert(Cookie cookie) {
  auto owned = std::make_unique<Stored>();
  Stored* stored = owned.get();
  stored->cookie = std::move(cookie);
  earliest_expiry_ = std::min(earliest_expiry_, stored->cookie.expiry);
  UseOrder& domain = by_domain_[stored->cookie.domain];
  stored->in_all = all_.insert(all_.end(), stored);
  stored->in_domain = domain.insert(domain.end(), stored);
  const Cookie& c = stored->cookie;
  by_key_.emplace(Key(c.name, c.domain, c.path), std::move(owned));
  while (domain.size() > limits_.per_domain) Remove(domain.front());
  while (all_.size() > limits_.total) Remove(all_.front());
}

void CookieJar::Touch(Stored* stored) {
  all_.splice(all_.end(), all_, stored->in_all);
  UseOrder& domain = by_domain_.find(stored->cookie.domain)->second;
  domain.splice(domain.end(), domain, stored->in_domain);
}

void CookieJar::Remove(Stored* stored) {
  const Cookie& c = stored->cookie;
  all_.erase(stored->in_all);
  const auto domain = by_domain_.find(c.domain);
  domain->second.erase(stored->in_domain);
  if (domain->second.empty()) by_domain_.erase(domain);
  by_key_.erase(Key(c.name, c.domain, c.path));  // Frees `stored`.
}

void CookieJar::EvictExpired(CookieTime now) {
  if (!(earliest_expiry_ < now)) return;
  earliest_expiry_ = CookieTime::max();
  for (auto it = all_.begin(); it != all_.end();) {
    Stored* stored = *it++;
    if (stored->cookie.expiry < now) {
      Remove(stored);
    } else {
      earliest_expiry_ = std::min(earliest_expiry_, stored->cookie.expiry);
    }
  }
}

}  // namespace plek::http
