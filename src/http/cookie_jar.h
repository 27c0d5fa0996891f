// CookieJar: an in-memory cookie store after RFC 6265 (section 5.2 parsing, 5.3 storage, 5.4
// retrieval), without a public-suffix list: a Domain attribute is accepted for any domain that
// the request host equals or lies in.
//
// Nothing is written to disk. Not thread-safe: one thread at a time.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "http/cookie_store.h"

namespace plek::http {

class CookieJar : public CookieStore {
 public:
  using Clock = std::function<CookieTime()>;

  // A jar on the system clock.
  CookieJar();
  // A jar that reads the time from `clock`, so tests can move it.
  explicit CookieJar(Clock clock);

  // Unexpired cookies whose domain and path match `url`, Secure ones only for https; longer paths
  // first, then the earlier created. Marks them accessed and evicts expired cookies.
  std::vector<Cookie> CookiesFor(const Url& url) override;

  // Parses and stores each Set-Cookie value; a cookie with the name, domain and path of a stored
  // one replaces it and keeps its creation time; an expired one only removes its match.
  void SetCookies(const Url& url, const std::vector<std::string>& set_cookie) override;

  // Every stored cookie, expired ones evicted first; in storage order.
  std::vector<Cookie> All();

 private:
  void Store(const Url& url, std::string_view set_cookie, CookieTime now);
  void EvictExpired(CookieTime now);

  Clock clock_;
  unsigned long long next_order_ = 0;
  std::vector<Cookie> cookies_;
};

// RFC 6265 section 5.1.3: `host` equals `domain`, or is a host name that ends with "." + domain.
bool DomainMatches(std::string_view host, std::string_view domain);

// RFC 6265 section 5.1.4.
bool PathMatches(std::string_view request_path, std::string_view cookie_path);

// RFC 6265 section 5.1.4: the directory of `request_path`, "/" at least.
std::string DefaultCookiePath(std::string_view request_path);

}  // namespace plek::http
