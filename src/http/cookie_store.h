// CookieStore: the interface through which the query client keeps an answer's cookies and finds
// the ones to send, so the store behind it can be swapped.
//
// An implementation need not be thread-safe; the client calls it from one thread at a time.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "base/status.h"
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

// The longest Cookie header a request carries. libcurl refuses a request of more than 1 MiB with
// "Out of memory", and the cookies that apply to one host may come from each domain it lies in (50
// of up to 4 KiB per domain), so the bound is ours, well below libcurl's.
inline constexpr size_t kMaxCookieHeaderBytes = size_t{256} << 10;

// As CookieHeaderValue, into `*header`; fails, leaving `*header` empty, when the header would be
// longer than `max_bytes`, saying how long it would be.
[[nodiscard]] Status BuildCookieHeader(const std::vector<Cookie>& cookies, size_t max_bytes,
                                       std::string* header);

// The map of cookie values seen only gains names, so it takes no new name once it holds this many,
// or once the bytes of its names and values reach kMaxCookieMapBytes; values of names it holds are
// still updated.
inline constexpr size_t kMaxCookieMapNames = 3000;
inline constexpr size_t kMaxCookieMapBytes = size_t{4} << 20;

struct CookieMapLimits {
  size_t names = kMaxCookieMapNames;
  size_t bytes = kMaxCookieMapBytes;
};

// Sets each cookie's value under its name in `*map`, in order, so the later of one name wins. A
// name that `*map` lacks is added only while it holds fewer than `limits.names` names and the name
// and value fit in `limits.bytes` beside the `*bytes` that its names and values already take;
// `*bytes` is kept up to date. No entry is ever removed.
void MergeCookieValues(const std::vector<Cookie>& cookies, const CookieMapLimits& limits,
                       std::map<std::string, std::string>* map, size_t* bytes);

}  // namespace plek::http
