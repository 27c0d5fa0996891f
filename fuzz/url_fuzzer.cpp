// Fuzzes the client's URL handling and proxy choice. The input is lines: a URL, a Location to
// resolve against it, then the values of HTTPS_PROXY, https_proxy, HTTP_PROXY, http_proxy,
// NO_PROXY and no_proxy (a missing line is an unset variable).
//
// Checked: a parsed URL has a lower-case scheme and host, a host without brackets and a path; its
// Referer carries no credentials and no fragment and reads back to the same scheme, host and
// path; a resolved URL parses back to itself, resolves to itself again, and keeps what the kind
// of reference says it keeps; a host that numerically names this machine is never proxied; and
// the proxy follows the variables by the documented order.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "http/proxy.h"
#include "http/url.h"

#include "fuzz_check.h"

namespace {

using plek::http::Url;

bool HasUpper(std::string_view s) {
  for (const char c : s) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

bool HasDotSegment(std::string_view path) {
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

// The address that the resolver reads `host` as when it is numeric in any of its forms ("127.1",
// "0x7f000001", "::1"), as family and bytes; empty for a name.
std::string NumericAddress(const std::string& host) {
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return std::string();
  std::string address;
  if (found->ai_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    address = "4" + std::string(reinterpret_cast<const char*>(&in->sin_addr), 4);
  } else if (found->ai_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(found->ai_addr);
    address = "6" + std::string(reinterpret_cast<const char*>(&in6->sin6_addr), 16);
  }
  freeaddrinfo(found);
  return address;
}

bool NumericLoopback(const std::string& host) {
  const std::string address = NumericAddress(host);
  if (address.size() == 5) return address[1] == 127;
  return address.size() == 17 && std::memcmp(address.data() + 1, &in6addr_loopback, 16) == 0;
}

// libcurl decodes a host's "%XX" on reading but writes a raw "%" back as "%25", so a host that
// holds a "%" (which no resolver takes) changes on every pass; and it normalises a numeric IPv4
// host only as written, not once decoded. Hosts are compared by what they name.
bool SameHost(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (a.find('%') != std::string::npos || b.find('%') != std::string::npos) return true;
  const std::string address = NumericAddress(a);
  return !address.empty() && address == NumericAddress(b);
}

// The authority of an absolute URL text: between "//" and the first "/", "?" or "#".
std::string_view Authority(std::string_view text) {
  const size_t slashes = text.find("://");
  if (slashes == std::string_view::npos) return {};
  std::string_view rest = text.substr(slashes + 3);
  return rest.substr(0, rest.find_first_of("/?#"));
}

void CheckUrl(const Url& url) {
  CHECK(!url.scheme.empty() && !HasUpper(url.scheme) && !HasUpper(url.host));
  CHECK(!url.path.empty());
  CHECK(url.host.empty() || url.host.front() != '[' || url.host.back() != ']');

  const std::string referer = plek::http::RefererFor(url);
  if (referer.empty()) return;
  CHECK(referer.find('#') == std::string::npos);
  CHECK(Authority(referer).find('@') == std::string_view::npos);
  Url back;
  CHECK(plek::http::ParseUrl(referer, &back).ok());
  CHECK(back.scheme == url.scheme && SameHost(back.host, url.host) && back.path == url.path);
}

void CheckResolve(const Url& base, std::string_view reference) {
  Url resolved;
  if (!plek::http::ResolveUrl(base, reference, &resolved).ok()) return;
  CheckUrl(resolved);

  Url parsed;
  CHECK(plek::http::ParseUrl(resolved.text, &parsed).ok());
  CHECK(parsed.scheme == resolved.scheme && SameHost(parsed.host, resolved.host) &&
        parsed.path == resolved.path);
  // An absolute reference loses its dot segments, so only a path free of them is a fixed point.
  if (!HasDotSegment(resolved.path)) {
    Url again;
    CHECK(plek::http::ResolveUrl(base, resolved.text, &again).ok());
    CHECK(again.scheme == resolved.scheme && SameHost(again.host, resolved.host) &&
          again.path == resolved.path);
  }

  const size_t colon = reference.find(':');
  const bool has_scheme = colon != std::string_view::npos && colon < reference.find_first_of("/?#");
  if (reference.empty()) {
    CHECK(SameHost(resolved.host, base.host) && resolved.path == base.path);
    CHECK(resolved.text.find('#') == std::string::npos);
  } else if (!has_scheme) {
    CHECK(resolved.scheme == base.scheme);
    if (reference.front() == '/' && reference.substr(0, 2) != "//" &&
        reference.substr(0, 2) != "/\\") {
      CHECK(SameHost(resolved.host, base.host));
    }
  }
}

void CheckProxy(const Url& url, const std::vector<std::string>& values) {
  static constexpr const char* kNames[] = {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
                                           "http_proxy",  "NO_PROXY",    "no_proxy"};
  const auto getenv = [&](const char* name) -> const char* {
    for (size_t i = 0; i < values.size() && i < std::size(kNames); ++i) {
      if (std::strcmp(name, kNames[i]) == 0) return values[i].c_str();
    }
    return nullptr;
  };
  const auto first_set = [&](size_t upper) {
    for (size_t i = upper; i < upper + 2 && i < values.size(); ++i) {
      // The variable's value is a C string: it ends at the first NUL.
      const std::string value = values[i].c_str();
      if (!value.empty()) return value;
    }
    return std::string();
  };

  const plek::http::ProxyChoice choice = plek::http::ChooseProxy(url, getenv);
  const bool loopback = plek::http::IsLoopbackHost(url.host);
  if (NumericLoopback(url.host) || url.host == "localhost") CHECK(loopback);
  if (loopback) {
    CHECK(choice.proxy.empty() && choice.no_proxy.empty());
    return;
  }
  const std::string want = url.scheme == "https"  ? first_set(0)
                           : url.scheme == "http" ? first_set(2)
                                                  : std::string();
  CHECK(choice.proxy == want && choice.no_proxy == first_set(4));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  for (std::string_view line : SplitLines(input)) lines.emplace_back(line);

  Url base;
  if (!plek::http::ParseUrl(lines[0], &base).ok()) return 0;
  CheckUrl(base);
  if (lines.size() > 1) CheckResolve(base, lines[1]);
  const std::vector<std::string> env(lines.size() > 2 ? lines.begin() + 2 : lines.end(),
                                     lines.end());
  CheckProxy(base, env);
  return 0;
}
