// Fuzzes the client's URL handling and proxy choice. The input is lines: a URL, a Location to
// resolve against it, then the values of HTTPS_PROXY, https_proxy, HTTP_PROXY, http_proxy,
// NO_PROXY and no_proxy (a missing line is an unset variable).
//
// Checked: a parsed URL has a lower-case scheme and host, a host without brackets and a path; its
// Referer carries no credentials and no fragment and reads back to the same scheme, host and
// path; a resolved URL parses back to itself, resolves to itself again, and keeps what the kind
// of reference says it keeps; a host is taken for this machine exactly when it is a name under
// "localhost" or an address of this machine in any numeric form, with or without a final dot, and
// is then never proxied; the proxy follows the variables by the documented order; a URL shown
// redacted never holds the password that libcurl's parse of it finds (nor parses to one), while
// one without a password is shown as written; and a proxy value's password, as libcurl reads the
// proxy, changes nothing in the refusal of it and shows in no message of libcurl's that quotes
// it, whole or cut.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "http/curl_handle.h"
#include "http/proxy.h"
#include "http/url.h"

#include "fuzz_check.h"

namespace {

using plek::http::Url;

void CheckRedaction(const std::string& text);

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

bool LocalV4(const char* bytes) {
  return bytes[0] == 127 || (bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0);
}

// An address of this machine: 127/8, 0.0.0.0, ::1, ::, or one of the v4 ones mapped into v6.
bool NumericLoopback(const std::string& host) {
  const std::string address = NumericAddress(host);
  if (address.size() == 5) return LocalV4(address.data() + 1);
  if (address.size() != 17) return false;
  const char* v6 = address.data() + 1;
  static constexpr char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '\xff', '\xff'};
  static constexpr char kZero[16] = {};
  return std::memcmp(v6, &in6addr_loopback, 16) == 0 || std::memcmp(v6, kZero, 16) == 0 ||
         (std::memcmp(v6, kMapped, 12) == 0 && LocalV4(v6 + 12));
}

// "localhost" or a name below it, with or without a final dot, in any case.
bool LocalhostName(std::string host) {
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  if (!host.empty() && host.back() == '.') host.pop_back();
  return host == "localhost" || host.ends_with(".localhost");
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
  CheckRedaction(resolved.text);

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
  std::string undotted = url.host;
  if (!undotted.empty() && undotted.back() == '.') undotted.pop_back();
  CHECK(loopback == (NumericLoopback(undotted) || LocalhostName(url.host)));
  if (loopback) {
    CHECK(choice.proxy.empty() && choice.no_proxy.empty());
    return;
  }
  const std::string want = url.scheme == "https"  ? first_set(0)
                           : url.scheme == "http" ? first_set(2)
                                                  : std::string();
  CHECK(choice.proxy == want && choice.no_proxy == first_set(4));
}

// libcurl's parse of `text` as a request makes it: its user and password as written, whether it
// has a password, and the URL written again with the password set to each of `passwords`
// (nullptr: none).
struct Login {
  bool parsed = false;
  bool has_password = false;
  std::string user;
  std::string host;
  std::string password;
  std::string decoded_password;
  std::vector<std::string> rewritten;
};

Login ParseLogin(const std::string& text, const std::vector<const char*>& passwords = {}) {
  Login login;
  plek::http::CurlUrl handle(curl_url());
  CHECK(handle != nullptr);
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(),
                   CURLU_PATH_AS_IS | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return login;
  }
  login.parsed = true;
  const auto get = [&](CURLUPart part, unsigned int flags, std::string* out) {
    char* raw = nullptr;
    const CURLUcode code = curl_url_get(handle.get(), part, &raw, flags);
    plek::http::CurlString owned(raw);
    if (code == CURLUE_OK) out->assign(raw);
    return code == CURLUE_OK;
  };
  (void)get(CURLUPART_USER, 0, &login.user);
  (void)get(CURLUPART_HOST, 0, &login.host);
  login.has_password = get(CURLUPART_PASSWORD, 0, &login.password);
  if (login.has_password) (void)get(CURLUPART_PASSWORD, CURLU_URLDECODE, &login.decoded_password);
  // Each from a parse of its own: libcurl writes a "%" in a host as "%25" anew on every write.
  for (const char* password : passwords) {
    std::string url;
    CHECK(curl_url_set(handle.get(), CURLUPART_URL, text.c_str(),
                       CURLU_PATH_AS_IS | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK);
    if (curl_url_set(handle.get(), CURLUPART_PASSWORD, password, 0) != CURLUE_OK ||
        !get(CURLUPART_URL, 0, &url)) {
      url.clear();
    }
    login.rewritten.push_back(std::move(url));
  }
  return login;
}

// `url` as a URL is shown when libcurl writes it out: a control byte (libcurl writes a host's
// "%7F" out raw) as "%" and two upper-case hex digits.
std::string ControlsEscaped(const std::string& url) {
  std::string out;
  for (const char c : url) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

// True when `shown` is `text` with one run equal to `password` written as "***" and nothing else
// changed.
bool StarsOnlyThePassword(const std::string& text, const std::string& shown,
                          const std::string& password) {
  if (shown.size() + password.size() != text.size() + 3) return false;
  for (size_t at = shown.find("***"); at != std::string::npos; at = shown.find("***", at + 1)) {
    if (shown.compare(0, at, text, 0, at) == 0 &&
        text.compare(at, password.size(), password) == 0 &&
        shown.compare(at + 3, std::string::npos, text, at + password.size()) == 0) {
      return true;
    }
  }
  return false;
}

void CheckRedaction(const std::string& text) {
  const std::string shown = plek::http::RedactPassword(text);
  const Login login = ParseLogin(text, {nullptr, "p", "other-secret"});
  if (!login.parsed) return;
  if (!login.has_password) {
    CHECK(shown == text);
    return;
  }
  // Read again, it has "***" for the password, and the same user and host.
  const Login again = ParseLogin(shown);
  CHECK(again.parsed && again.has_password && again.password == "***");
  CHECK(again.user == login.user && SameHost(again.host, login.host));
  // What is shown does not depend on the password at all...
  const std::string& bare = login.rewritten[0];
  if (!login.rewritten[1].empty() && !login.rewritten[2].empty()) {
    CHECK(plek::http::RedactPassword(login.rewritten[1]) ==
          plek::http::RedactPassword(login.rewritten[2]));
  }
  // ...and it is the text as written with the password alone starred, or else libcurl's
  // spelling, in which the password is nowhere unless libcurl's spelling without one holds the
  // same text (a secret with "*", ":" or "@" can also meet the mask and the marks around it).
  if (StarsOnlyThePassword(text, shown, login.password)) return;
  for (const std::string& secret : {login.password, login.decoded_password}) {
    if (secret.empty() || secret.find_first_of("*:@") != std::string::npos || bare.empty())
      continue;
    CHECK(shown.find(secret) == std::string::npos ||
          ControlsEscaped(bare).find(secret) != std::string::npos);
  }
}

// `proxy` as the value of a proxy variable.
void CheckProxyText(const std::string& proxy) {
  if (proxy.empty()) return;
  const std::string shown = plek::http::RedactPassword(proxy);
  // What the refusal says does not depend on the password: the proxy as libcurl reads it (http
  // guessed for one without a scheme), written again with either of two, gives one message.
  std::vector<std::string> messages;
  for (const char* password : {"p", "other-secret"}) {
    plek::http::CurlUrl handle(curl_url());
    CHECK(handle != nullptr);
    char* raw = nullptr;
    if (curl_url_set(handle.get(), CURLUPART_URL, proxy.c_str(),
                     CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME) != CURLUE_OK ||
        curl_url_set(handle.get(), CURLUPART_PASSWORD, password, 0) != CURLUE_OK ||
        curl_url_get(handle.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK) {
      curl_free(raw);
      break;
    }
    plek::http::ProxyChoice other;
    other.proxy = raw;
    other.variable = "HTTP_PROXY";
    curl_free(raw);
    messages.push_back(plek::http::CheckProxy(other).message());
  }
  if (messages.size() == 2) CHECK(messages[0] == messages[1]);
  if (shown == proxy || shown.find(proxy) != std::string::npos) return;
  // Framed by line breaks, which no value holds, so the frame cannot make a copy of it.
  CHECK(plek::http::HideProxy("\n'" + proxy + "'\n", proxy).find(proxy) == std::string::npos);
  for (const size_t cut : {proxy.size() / 3, proxy.size() / 2, proxy.size() - 1}) {
    if (cut == 0) continue;
    CHECK(plek::http::HideProxy("\n'" + proxy.substr(0, cut), proxy) == "\n'" + shown);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  for (std::string_view line : SplitLines(input)) lines.emplace_back(line);

  CheckRedaction(lines[0]);
  for (size_t i = 2; i < lines.size() && i < 6; ++i) CheckProxyText(lines[i].c_str());
  Url base;
  if (!plek::http::ParseUrl(lines[0], &base).ok()) return 0;
  CheckUrl(base);
  if (lines.size() > 1) CheckResolve(base, lines[1]);
  const std::vector<std::string> env(lines.size() > 2 ? lines.begin() + 2 : lines.end(),
                                     lines.end());
  CheckProxy(base, env);
  return 0;
}
