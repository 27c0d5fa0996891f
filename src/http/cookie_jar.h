// CookieJar: an in-memory cookie store after RFC 6265 (section 5.2 parsing, 5.3 storage, 5.4
// retrieval), without a public-suffix list: a Domain attribute is accepted for any domain that
// the request host equals or lies in.
//
// Bounded as section 6.1 asks and browsers do: name and value of a cookie up to kMaxCookieBytes,
// kMaxCookiesPerDomain per domain and kMaxCookies in all; past a limit the least recently used
// cookie (the one stored or sent longest ago) goes. Name and value may hold no control character
// but a tab, and the "__Secure-" and "__Host-" name prefixes are enforced (RFC 6265bis).
//
// Nothing is written to disk. Not thread-safe: one thread at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "http/cookie_store.h"

namespace plek::http {

// A Set-Cookie whose name and value together are longer is ignored.
inline constexpr size_t kMaxCookieBytes = 4096;
// An attribute whose value is longer is ignored, as if absent.
inline constexpr size_t kMaxAttributeValueBytes = 1024;
inline constexpr size_t kMaxCookiesPerDomain = 50;
inline constexpr size_t kMaxCookies = 3000;

// How many cookies a jar keeps, per domain and in all.
struct CookieLimits {
  size_t per_domain = kMaxCookiesPerDomain;
  size_t total = kMaxCookies;
};

class CookieJar : public CookieStore {
 public:
  using Clock = std::function<CookieTime()>;

  // A jar on the system clock.
  CookieJar();
  // A jar that reads the time from `clock`, so tests can move it, and keeps `limits` (at least 1
  // each), so a fuzzer can reach them quickly.
  explicit CookieJar(Clock clock, CookieLimits limits = {});
  ~CookieJar() override;

  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  // Unexpired cookies whose domain and path match `url`, Secure ones only for https; longer paths
  // first, then the earlier created. Marks them accessed and evicts expired cookies.
  std::vector<Cookie> CookiesFor(const Url& url) override;

  // Parses and stores each Set-Cookie value; a cookie with the name, domain and path of a stored
  // one replaces it and keeps its creation time; an expired one only removes its match. Expired
  // cookies go first, then the least recently used ones past the limits.
  void SetCookies(const Url& url, const std::vector<std::string>& set_cookie) override;

  // Every stored cookie, expired ones evicted first; in creation order.
  std::vector<Cookie> All();

 private:
  struct Stored;
  // Least recently used first.
  using UseOrder = std::list<Stored*>;
  struct Stored {
    Cookie cookie;
    UseOrder::iterator in_all;
    UseOrder::iterator in_domain;
  };

  void Store(const Url& url, std::string_view set_cookie, CookieTime now);
  void Insert(Cookie cookie);
  void Touch(Stored* stored);
  void Remove(Stored* stored);
  void EvictExpired(CookieTime now);

  Clock clock_;
  CookieLimits limits_;
  unsigned long long next_order_ = 0;
  // No stored cookie expires before this, so most calls need not look for expired ones.
  CookieTime earliest_expiry_ = CookieTime::max();
  // By name, domain and path (Key in cookie_jar.cpp); owns the cookies.
  std::unordered_map<std::string, std::unique_ptr<Stored>> by_key_;
  // Each domain's cookies, and all of them, by last use.
  std::unordered_map<std::string, UseOrder> by_domain_;
  UseOrder all_;
};

// RFC 6265 section 5.1.3: `host` equals `domain`, or is a host name that ends with "." + domain.
bool DomainMatches(std::string_view host, std::string_view domain);

// RFC 6265 section 5.1.4.
bool PathMatches(std::string_view request_path, std::string_view cookie_path);

// RFC 6265 section 5.1.4: the directory of `request_path`, "/" at least.
std::string DefaultCookiePath(std::string_view request_path);

}  // namespace plek::http
