// Fuzzes the client's cookie store and cookie dates. The input is lines: the first is the URL of
// the answers; then "> ref" moves to a Location resolved against it, "+ N" moves the clock N
// seconds on, "? " asks for the cookies of the current URL, "# text" parses a cookie date, and
// any other line is a Set-Cookie value (consecutive ones form one answer).
//
// Checked: every cookie sent for a URL domain-matches and path-matches it, is unexpired by the
// jar's clock, Secure only over https, and comes in Cookie-header order; no stored cookie lacks a
// name or shares name, domain and path with another; nothing stored that matches is left out;
// a plain "name=value" is sent back at once; a parsed date reads back from its own text.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/cookie_date.h"
#include "http/cookie_jar.h"
#include "http/url.h"

#include "fuzz_check.h"

namespace {

using plek::http::Cookie;
using plek::http::CookieJar;
using plek::http::CookieTime;
using plek::http::Url;

bool IsIp(const std::string& host) {
  in_addr v4;
  in6_addr v6;
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// The matching rules written out again, plainly, to hold the store to.
bool DomainOk(const Url& url, const Cookie& c) {
  if (url.host == c.domain) return true;
  if (c.host_only || c.domain.empty() || IsIp(url.host)) return false;
  const std::string suffix = "." + c.domain;
  return url.host.size() >= suffix.size() &&
         url.host.compare(url.host.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool PathOk(std::string_view request, std::string_view cookie) {
  if (request == cookie) return true;
  if (request.substr(0, cookie.size()) != cookie) return false;
  return cookie.ends_with('/') || request[cookie.size()] == '/';
}

bool Sent(const Url& url, const Cookie& c, CookieTime now) {
  return c.expiry >= now && DomainOk(url, c) && PathOk(url.path, c.path) &&
         (!c.secure || url.scheme == "https");
}

bool IsWsp(char c) { return c == ' ' || c == '\t'; }

bool Trimmed(std::string_view s) { return s.empty() || (!IsWsp(s.front()) && !IsWsp(s.back())); }

void CheckStored(const std::vector<Cookie>& all, CookieTime now) {
  for (size_t i = 0; i < all.size(); ++i) {
    const Cookie& c = all[i];
    CHECK(!c.name.empty() && Trimmed(c.name) && Trimmed(c.value));
    CHECK(c.name.find_first_of("=;") == std::string::npos &&
          c.value.find(';') == std::string::npos);
    CHECK(c.expiry >= now && c.creation <= now && c.last_access <= now);
    CHECK(c.persistent || c.expiry == CookieTime::max());
    CHECK(!c.path.empty() && c.path.front() == '/');
    CHECK(c.host_only || !c.domain.empty());
    for (const char ch : c.domain) CHECK(!(ch >= 'A' && ch <= 'Z'));
    for (size_t j = i + 1; j < all.size(); ++j) {
      CHECK(c.name != all[j].name || c.domain != all[j].domain || c.path != all[j].path);
    }
  }
}

class Run {
 public:
  Run() : jar_([this] { return now_; }) {}

  void SetUrl(const Url& url) {
    url_ = url;
    urls_.push_back(url);
  }
  const Url& url() const { return url_; }

  void Advance(long long seconds) { now_ += std::chrono::seconds(seconds); }

  void Answer(const std::vector<std::string>& set_cookie) {
    if (set_cookie.empty()) return;
    jar_.SetCookies(url_, set_cookie);
    // A plain last "name=value" (no attributes) is a session cookie for this very URL.
    const std::string_view last = set_cookie.back();
    const size_t equals = last.find('=');
    if (last.find(';') != std::string_view::npos || equals == std::string_view::npos) return;
    std::string_view name = last.substr(0, equals), value = last.substr(equals + 1);
    while (!name.empty() && IsWsp(name.front())) name.remove_prefix(1);
    while (!name.empty() && IsWsp(name.back())) name.remove_suffix(1);
    while (!value.empty() && IsWsp(value.front())) value.remove_prefix(1);
    while (!value.empty() && IsWsp(value.back())) value.remove_suffix(1);
    if (name.empty() || url_.path.empty() || url_.path.front() != '/') return;
    const std::string path = plek::http::DefaultCookiePath(url_.path);
    bool found = false;
    for (const Cookie& c : Ask(url_)) {
      if (c.name == name && c.host_only && c.domain == url_.host && c.path == path) {
        CHECK(!found && c.value == value && !c.persistent && !c.secure);
        found = true;
      }
    }
    CHECK(found);
  }

  std::vector<Cookie> Ask(const Url& url) {
    const std::vector<Cookie> sent = jar_.CookiesFor(url);
    const std::vector<Cookie> all = jar_.All();
    CheckStored(all, now_);
    for (size_t i = 0; i < sent.size(); ++i) {
      const Cookie& c = sent[i];
      CHECK(Sent(url, c, now_) && c.last_access == now_);
      if (i > 0) {
        const Cookie& p = sent[i - 1];
        CHECK(p.path.size() >= c.path.size());
        if (p.path.size() == c.path.size()) {
          CHECK(p.creation < c.creation ||
                (p.creation == c.creation && p.creation_order < c.creation_order));
        }
      }
    }
    // Nothing that matches is left out.
    size_t matching = 0;
    for (const Cookie& c : all) matching += Sent(url, c, now_) ? 1 : 0;
    CHECK(matching == sent.size());
    return sent;
  }

  void AskEverywhere() {
    for (const Url& url : urls_) (void)Ask(url);
  }

 private:
  CookieTime now_ = CookieTime(std::chrono::seconds(1798761600));  // 2027-01-01
  CookieJar jar_;
  Url url_;
  std::vector<Url> urls_;
};

// A parsed date names a real time, and its own text in the usual form reads back the same.
void CheckDate(std::string_view text) {
  const std::optional<CookieTime> t = plek::http::ParseCookieDate(text);
  const std::string framed = ";" + std::string(text) + ";";
  CHECK(plek::http::ParseCookieDate(framed) == t);
  if (!t) return;
  const auto days = std::chrono::floor<std::chrono::days>(*t);
  const std::chrono::year_month_day ymd{days};
  const std::chrono::hh_mm_ss hms{*t - days};
  CHECK(ymd.ok() && static_cast<int>(ymd.year()) >= 1601 && static_cast<int>(ymd.year()) <= 9999);
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char back[64];
  std::snprintf(back, sizeof back, "Sun, %02u %s %04d %02ld:%02ld:%02lld GMT",
                static_cast<unsigned>(ymd.day()), kMonths[static_cast<unsigned>(ymd.month()) - 1],
                static_cast<int>(ymd.year()), static_cast<long>(hms.hours().count()),
                static_cast<long>(hms.minutes().count()),
                static_cast<long long>(hms.seconds().count()));
  CHECK(plek::http::ParseCookieDate(back) == t);
}

std::optional<long long> Seconds(std::string_view text) {
  long long n = 0;
  bool any = false;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    any = true;
    n = n * 10 + (c - '0');
    if (n > 1'000'000'000'000LL) return std::nullopt;  // keeps the clock within any cookie date
  }
  if (!any) return std::nullopt;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> lines = SplitLines(input);

  Run run;
  Url url;
  if (!plek::http::ParseUrl(lines[0], &url).ok() &&
      !plek::http::ParseUrl("http://" + std::string(lines[0]), &url).ok()) {
    CHECK(plek::http::ParseUrl("http://www.plek.test/a/b", &url).ok());
  }
  run.SetUrl(url);

  std::vector<std::string> answer;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const char kind = line.empty() ? '\0' : line[0];
    if (kind != '>' && kind != '+' && kind != '?' && kind != '#') {
      answer.emplace_back(line);
      continue;
    }
    run.Answer(answer);
    answer.clear();
    const std::string_view rest = line.substr(1);
    if (kind == '>') {
      Url next;
      if (plek::http::ResolveUrl(run.url(), rest, &next).ok()) run.SetUrl(next);
    } else if (kind == '+') {
      if (std::optional<long long> n = Seconds(rest)) run.Advance(*n);
    } else if (kind == '?') {
      (void)run.Ask(run.url());
    } else {
      CheckDate(rest);
    }
  }
  run.Answer(answer);
  run.AskEverywhere();
  return 0;
}
