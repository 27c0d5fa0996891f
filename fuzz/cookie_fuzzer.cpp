// Fuzzes the client's cookie store and cookie dates. The input is lines: the first is the URL of
// the answers; then "> ref" moves to a Location resolved against it, "+ N" moves the clock N
// milliseconds on, "? " asks for the cookies of the current URL, "# text" parses a cookie date,
// "* N attributes" is an answer of N cookies "k<i>=<i>" with those attributes, spread over hosts
// below the current one, and any other line is a Set-Cookie value (consecutive ones form one
// answer).
//
// Checked: every cookie sent for a URL domain-matches and path-matches it, is unexpired by the
// jar's clock, Secure only over https, and comes in Cookie-header order; no stored cookie lacks a
// name or shares name, domain and path with another; nothing stored that matches is left out;
// the store never holds more than its limits, per cookie, per domain and in all (the jar's limits
// on the number of cookies are set low, so that they are reached often); no name or value
// stored or sent holds a control byte but a tab; a prefixed name keeps its prefix's rules; a plain
// "name=value" within the rules is sent back at once; a parsed date reads back from its own text.
// What is sent also goes through the client's map of values seen (on low bounds), which loses no
// name, counts its bytes right, holds each sent name it has at its last value and never passes
// its bound on names; and a Cookie header is built exactly when it fits its (low) bound.
#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "http/cookie_date.h"
#include "http/cookie_jar.h"
#include "http/cookie_store.h"
#include "http/url.h"

#include "fuzz_check.h"

namespace {

using plek::http::Cookie;
using plek::http::CookieJar;
using plek::http::CookieTime;
using plek::http::Url;

// An address in any form the resolver reads ("127.1", "::1"), with or without a final dot.
bool IsIp(std::string host) {
  if (!host.empty() && host.back() == '.') host.pop_back();
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
  freeaddrinfo(found);
  return true;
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

bool HasControl(std::string_view s) {
  for (const char ch : s) {
    const auto u = static_cast<unsigned char>(ch);
    if ((u < 0x20 && u != '\t') || u == 0x7F) return true;
  }
  return false;
}

bool HasPrefix(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    char p = prefix[i];
    if (p >= 'A' && p <= 'Z') p = static_cast<char>(p + 32);
    if (c != p) return false;
  }
  return true;
}

// Name and value as a plain Set-Cookie would give them, if the store may keep them at all.
bool Storable(std::string_view name, std::string_view value) {
  return !name.empty() && name.size() + value.size() <= plek::http::kMaxCookieBytes &&
         !HasControl(name) && !HasControl(value) && !HasPrefix(name, "__secure-") &&
         !HasPrefix(name, "__host-");
}

constexpr plek::http::CookieLimits kLimits{4, 24};
constexpr plek::http::CookieMapLimits kMapLimits{10, 200};
constexpr size_t kHeaderBytes = 64;

void CheckStored(const std::vector<Cookie>& all, CookieTime now) {
  CHECK(all.size() <= kLimits.total);
  std::unordered_map<std::string, size_t> per_domain;
  std::unordered_set<std::string> keys;
  for (size_t i = 0; i < all.size(); ++i) {
    const Cookie& c = all[i];
    CHECK(++per_domain[c.domain] <= kLimits.per_domain);
    CHECK(c.name.size() + c.value.size() <= plek::http::kMaxCookieBytes);
    CHECK(!HasControl(c.name) && !HasControl(c.value));
    if (HasPrefix(c.name, "__secure-")) CHECK(c.secure);
    if (HasPrefix(c.name, "__host-")) CHECK(c.secure && c.host_only && c.path == "/");
    CHECK(!c.name.empty() && Trimmed(c.name) && Trimmed(c.value));
    CHECK(c.name.find_first_of("=;") == std::string::npos &&
          c.value.find(';') == std::string::npos);
    CHECK(c.expiry >= now && c.creation <= now && c.last_access <= now);
    CHECK(c.persistent || c.expiry == CookieTime::max());
    CHECK(!c.path.empty() && c.path.front() == '/');
    CHECK(c.host_only || !c.domain.empty());
    for (const char ch : c.domain) CHECK(!(ch >= 'A' && ch <= 'Z'));
    std::string key = c.name;
    key.append(1, '\0').append(c.domain).append(1, '\0').append(c.path);
    CHECK(keys.insert(std::move(key)).second);
  }
}

class Run {
 public:
  Run() : jar_([this] { return now_; }, kLimits) {}

  void SetUrl(const Url& url) {
    url_ = url;
    urls_.push_back(url);
  }
  const Url& url() const { return url_; }

  void Advance(long long milliseconds) { now_ += std::chrono::milliseconds(milliseconds); }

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
    if (!Storable(name, value) || url_.path.empty() || url_.path.front() != '/') return;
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

  // An answer of `n` cookies "k<i>=<i>" + `attributes`, dealt out over hosts below the current one,
  // enough of them to pass the store's limit in all.
  void Many(size_t n, std::string_view attributes) {
    constexpr size_t kHosts = 8;
    std::vector<std::vector<std::string>> values(kHosts);
    for (size_t i = 0; i < n; ++i) {
      values[i % kHosts].push_back("k" + std::to_string(i) + "=" + std::to_string(i) +
                                   std::string(attributes));
    }
    for (size_t h = 0; h < kHosts && h < n; ++h) {
      Url url;
      if (!plek::http::ParseUrl(
               url_.scheme + "://s" + std::to_string(h) + "." + url_.host + url_.path, &url)
               .ok()) {
        url = url_;
      }
      jar_.SetCookies(url, values[h]);
      if (h < 2) urls_.push_back(url);
    }
    CheckStored(jar_.All(), now_);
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
    const std::string header = plek::http::CookieHeaderValue(sent);
    CHECK(!HasControl(header));
    std::string built;
    const bool fits = plek::http::BuildCookieHeader(sent, kHeaderBytes, &built).ok();
    CHECK(fits == (header.size() <= kHeaderBytes) && built == (fits ? header : std::string()));
    Merge(sent);
    return sent;
  }

  void Merge(const std::vector<Cookie>& sent) {
    const std::map<std::string, std::string> before = map_;
    plek::http::MergeCookieValues(sent, kMapLimits, &map_, &map_bytes_);
    CHECK(map_.size() <= kMapLimits.names);
    size_t bytes = 0;
    for (const auto& [name, value] : map_) bytes += name.size() + value.size();
    CHECK(bytes == map_bytes_);
    for (const auto& [name, value] : before) CHECK(map_.contains(name));
    std::map<std::string, std::string> last;
    for (const Cookie& c : sent) last[c.name] = c.value;
    for (const auto& [name, value] : last) {
      const auto found = map_.find(name);
      CHECK(found == map_.end() ? !before.contains(name) : found->second == value);
    }
  }

  void AskEverywhere() {
    for (const Url& url : urls_) (void)Ask(url);
  }

 private:
  CookieTime now_ = CookieTime(std::chrono::seconds(1798761600));  // 2027-01-01
  CookieJar jar_;
  Url url_;
  std::vector<Url> urls_;
  std::map<std::string, std::string> map_;
  size_t map_bytes_ = 0;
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

std::optional<long long> Count(std::string_view text) {
  long long n = 0;
  bool any = false;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    any = true;
    n = n * 10 + (c - '0');
    if (n > 1'000'000'000'000'000LL) return std::nullopt;  // keeps the clock within any cookie date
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
    if (kind != '>' && kind != '+' && kind != '?' && kind != '#' && kind != '*') {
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
      if (std::optional<long long> n = Count(rest)) run.Advance(*n);
    } else if (kind == '*') {
      std::string_view command = rest;
      while (!command.empty() && command.front() == ' ') command.remove_prefix(1);
      const size_t space = command.find(' ');
      const std::optional<long long> n = Count(command.substr(0, space));
      if (n && *n <= 100) {
        run.Many(static_cast<size_t>(*n),
                 space == std::string_view::npos ? std::string_view() : command.substr(space + 1));
      }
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
