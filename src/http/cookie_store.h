// CookieStore: the interface through which the query client keeps an answer's cookies and finds
// the ones to send, so the store behind it can be swapped.
//
// An implementation need not be thread-safe; the client calls it from one thread at a time.
#pragma once

#include <string>
#include <vector>

#include "http/cookie_date.h"
#include "http/url.h"

namespace plek::http {

// One stored cookie, with the fields of RFC 6265 section 5.3.
struct Cookie {
  std::string name;
  std::string value;
  std::string domain;  // The request host for a host-only cookie, else the Domain attribute.
  std::string path;
  CookieTime expiry = CookieTime::max();  // CookieTime::max() for a session cookie.
  CookieTime creation{};
  unsigned long long creation_order = 0;  // Breaks ties between cookies created at one time.
  CookieTime last_access{};
  bool persistent = false;
  bool host_only = true;
  bool secure = false;
  bool http_only = false;
};

class CookieStore {
 public:
  virtual ~CookieStore() = default;

  // The cookies to send to `url`, in the order of its Cookie header.
  virtual std::vector<Cookie> CookiesFor(const Url& url) = 0;

  // Stores the cookies that an answer from `url` sets: `set_cookie` holds the values of its
  // Set-Cookie headers, in the order received. Invalid ones are ignored.
  virtual void SetCookies(const Url& url, const std::vector<std::string>& set_cookie) = 0;
};

// The value of a Cookie header carrying `cookies`, e.g. "a=1; b=2"; empty for none.
std::string CookieHeaderValue(const std::vector<Cookie>& cookies);

}  // namespace plek::http
