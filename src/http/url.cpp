#include "http/url.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/ascii.h"
#include "base/decimal.h"
#include "base/hex.h"
#include "http/curl_handle.h"

namespace plek::http {
namespace {

// Path as written: resolution still removes dot segments, as RFC 3986 asks of a reference.
constexpr unsigned int kParseFlags = CURLU_PATH_AS_IS | CURLU_NON_SUPPORT_SCHEME;

Status UrlError(std::string_view text, CURLUcode code) {
  return Status::Error("invalid URL \"" + RedactPassword(text) + "\": " + curl_url_strerror(code));
}

Status GetPart(CURLU* handle, CURLUPart part, std::string_view text, std::string* out) {
  char* raw = nullptr;
  const CURLUcode code = curl_url_get(handle, part, &raw, 0);
  CurlString owned(raw);
  if (code != CURLUE_OK) return UrlError(text, code);
  out->assign(raw);
  return Status();
}

// Fills `url` from a handle that holds an absolute URL.
Status FromHandle(CURLU* handle, std::string text, Url* url) {
  Url parsed;
  parsed.text = std::move(text);
  if (Status s = GetPart(handle, CURLUPART_SCHEME, parsed.text, &parsed.scheme); !s.ok()) return s;
  if (Status s = GetPart(handle, CURLUPART_HOST, parsed.text, &parsed.host); !s.ok()) return s;
  if (Status s = GetPart(handle, CURLUPART_PATH, parsed.text, &parsed.path); !s.ok()) return s;
  // libcurl decodes "%7F" in a host but refuses the byte raw, so the URL would not parse again
  // once written out (as a Referer is); no resolver takes it either.
  if (std::any_of(parsed.host.begin(), parsed.host.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    return UrlError(parsed.text, CURLUE_BAD_HOSTNAME);
  }
  parsed.scheme = AsciiLower(parsed.scheme);
  parsed.host = AsciiLower(parsed.host);
  if (parsed.host.size() >= 2 && parsed.host.front() == '[' && parsed.host.back() == ']') {
    parsed.host = parsed.host.substr(1, parsed.host.size() - 2);
  }
  if (parsed.path.empty()) parsed.path.push_back('/');
  *url = std::move(parsed);
  return Status();
}

Status NewHandle(std::string_view text, CurlUrl* handle) {
  handle->reset(curl_url());
  if (*handle == nullptr)
    return Status::Error("out of memory parsing URL \"" + RedactPassword(text) + "\"");
  return Status();
}

// RFC 3986 pchar and "/", without '%': unreserved, sub-delims, ':' and '@'.
constexpr std::array<bool, 256> kPathKeeps = [] {
  std::array<bool, 256> keeps{};
  for (int c = 'a'; c <= 'z'; ++c) keeps[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) keeps[c] = true;
  for (int c = '0'; c <= '9'; ++c) keeps[c] = true;
  for (char c : std::string_view("-._~!$&'()*+,;=:@/")) keeps[static_cast<unsigned char>(c)] = true;
  return keeps;
}();

// True when a parse keeps `path` as written: plain path bytes, '%' only starting an escape.
bool KeepsAsWritten(std::string_view path) {
  for (size_t i = 0; i < path.size(); ++i) {
    if (kPathKeeps[static_cast<unsigned char>(path[i])]) continue;
    if (path[i] == '%' && i + 2 < path.size() && IsHexDigit(path[i + 1]) &&
        IsHexDigit(path[i + 2])) {
      i += 2;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

Status ParseUrl(std::string_view text, Url* url) {
  CurlUrl handle;
  return ParseUrl(text, url, &handle);
}

Status ParseUrl(std::string_view text, Url* url, CurlUrl* handle) {
  handle->reset();
  CurlUrl parsed;
  if (Status s = NewHandle(text, &parsed); !s.ok()) return s;
  const std::string copy(text);
  const CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, copy.c_str(), kParseFlags);
  if (code != CURLUE_OK) return UrlError(text, code);
  if (Status s = FromHandle(parsed.get(), std::move(copy), url); !s.ok()) return s;
  *handle = std::move(parsed);
  return Status();
}

Status ResolveUrl(const Url& base, std::string_view reference, Url* url) {
  CurlUrl handle;
  if (Status s = NewHandle(base.text, &handle); !s.ok()) return s;
  CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, base.text.c_str(), kParseFlags);
  if (code != CURLUE_OK) return UrlError(base.text, code);
  if (reference.empty()) {
    // libcurl takes an empty reference for an error; RFC 3986 takes it for the base.
    code = curl_url_set(handle.get(), CURLUPART_FRAGMENT, nullptr, 0);
  } else {
    const std::string copy(reference);
    code = curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME);
  }
  if (code != CURLUE_OK) return UrlError(reference, code);
  std::string resolved;
  if (Status s = GetPart(handle.get(), CURLUPART_URL, reference, &resolved); !s.ok()) return s;
  return FromHandle(handle.get(), std::move(resolved), url);
}

bool JoinPath(const Url& base, std::string_view path, Url* joined) {
  // A NUL ends the text that libcurl parsed, so the parts need not be the text's tail. One pass
  // over the bytes: find_first_of calls memchr on its set for each of them.
  const auto ends_path = [](char c) { return c == '?' || c == '#' || c == '\0'; };
  if (std::any_of(base.text.begin(), base.text.end(), ends_path) ||
      !base.text.ends_with(base.path) || !KeepsAsWritten(path)) {
    return false;
  }
  joined->text.assign(base.text).append(path);
  joined->scheme = base.scheme;
  joined->host = base.host;
  joined->path.assign(base.path).append(path);
  return true;
}

std::string RefererFor(const Url& url) {
  CurlUrl handle(curl_url());
  if (handle == nullptr ||
      curl_url_set(handle.get(), CURLUPART_URL, url.text.c_str(), kParseFlags) != CURLUE_OK ||
      curl_url_set(handle.get(), CURLUPART_USER, nullptr, 0) != CURLUE_OK ||
      curl_url_set(handle.get(), CURLUPART_PASSWORD, nullptr, 0) != CURLUE_OK ||
      curl_url_set(handle.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK) {
    return std::string();
  }
  char* raw = nullptr;
  const CURLUcode code = curl_url_get(handle.get(), CURLUPART_URL, &raw, 0);
  CurlString owned(raw);
  return code == CURLUE_OK ? std::string(raw) : std::string();
}

std::string ShownUrl(const Url& url) {
  std::string shown = RefererFor(url);
  return shown.empty() ? url.text : shown;
}

bool IsHttpScheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

namespace {

bool IsSchemeText(std::string_view text) {
  if (text.empty() || !IsAsciiAlpha(text.front())) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '+' || c == '-' || c == '.';
  });
}

// Where the password of `url` is written, as far as the text shows it: the user information is
// taken to start after "scheme:" and any slashes (libcurl takes one to three), else after the
// first "://", else at the start, and to end at the authority's last '@'; the password follows
// its first ':'. False when the text shows none.
bool FindPassword(std::string_view url, size_t* begin, size_t* end) {
  size_t start = 0;
  const size_t colon = url.find(':');
  if (colon != std::string_view::npos && IsSchemeText(url.substr(0, colon)) &&
      colon + 1 < url.size() && (url[colon + 1] == '/' || url[colon + 1] == '\\')) {
    start = url.find_first_not_of("/\\", colon + 1);
    if (start == std::string_view::npos) start = url.size();
  } else if (const size_t slashes = url.find("://"); slashes != std::string_view::npos) {
    start = slashes + 3;
  }
  const size_t authority_end = std::min(url.find_first_of("/?#", start), url.size());
  const std::string_view authority = url.substr(start, authority_end - start);
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return false;
  const size_t password = authority.substr(0, at).find(':');
  if (password == std::string_view::npos) return false;
  *begin = start + password + 1;
  *end = start + at;
  return true;
}

// `url` with the bytes from `begin` to `end` written as "***".
std::string Starred(std::string_view url, size_t begin, size_t end) {
  std::string shown(url.substr(0, begin));
  shown.append("***");
  shown.append(url.substr(end));
  return shown;
}

// For a text that does not parse: what looks like its password starred.
std::string RedactUnparsed(std::string_view url) {
  size_t begin = 0;
  size_t end = 0;
  if (!FindPassword(url, &begin, &end)) return std::string(url);
  return Starred(url, begin, end);
}

// True when `starred` parses with "***" for its password and the user and host that `original`
// (a parsed handle) holds.
bool ReadsBackStarred(CURLU* original, const std::string& starred) {
  CurlUrl again(curl_url());
  if (again == nullptr ||
      curl_url_set(again.get(), CURLUPART_URL, starred.c_str(), kParseFlags) != CURLUE_OK) {
    return false;
  }
  const auto part = [](CURLU* handle, CURLUPart which, std::string* out) {
    char* raw = nullptr;
    const CURLUcode code = curl_url_get(handle, which, &raw, 0);
    CurlString owned(raw);
    if (code == CURLUE_OK) out->assign(raw);
    return code;
  };
  std::string password;
  std::string user;
  std::string user_again;
  std::string host;
  std::string host_again;
  return part(again.get(), CURLUPART_PASSWORD, &password) == CURLUE_OK && password == "***" &&
         part(original, CURLUPART_USER, &user) == part(again.get(), CURLUPART_USER, &user_again) &&
         user == user_again &&
         part(original, CURLUPART_HOST, &host) == part(again.get(), CURLUPART_HOST, &host_again) &&
         host == host_again;
}

}  // namespace

std::string RedactPassword(std::string_view url) {
  // libcurl's parse is the one a request makes, so it says whether a password would be sent,
  // whatever the text's spelling ("http:/user:pw@host/" sends one too).
  const std::string text(url);
  CurlUrl handle(curl_url());
  if (handle == nullptr ||
      curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), kParseFlags) != CURLUE_OK) {
    return RedactUnparsed(url);
  }
  char* raw = nullptr;
  const CURLUcode has_password = curl_url_get(handle.get(), CURLUPART_PASSWORD, &raw, 0);
  CurlString password(raw);
  if (has_password == CURLUE_NO_PASSWORD) return text;
  // Shown as written, but for the password: a message about the text's spelling (a missing "/")
  // must show that spelling. Where the text does not show libcurl's password plainly, libcurl
  // writes the URL out.
  size_t begin = 0;
  size_t end = 0;
  // libcurl reads a text up to a NUL; what follows one is no part of the URL it read, and may hold
  // another password, so such a text is shown as libcurl writes it out.
  if (has_password == CURLUE_OK && text.find('\0') == std::string::npos &&
      FindPassword(text, &begin, &end) &&
      std::string_view(text).substr(begin, end - begin) == raw) {
    // The span the text shows may not be the one libcurl read (a scheme libcurl reads where the
    // text search does not, and a second "://" later on): the starred text must read back with
    // "***" for the password and the same user and host.
    std::string starred = Starred(text, begin, end);
    if (ReadsBackStarred(handle.get(), starred)) return starred;
  }
  raw = nullptr;
  if (has_password != CURLUE_OK ||
      curl_url_set(handle.get(), CURLUPART_PASSWORD, "***", 0) != CURLUE_OK ||
      curl_url_get(handle.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK) {
    CurlString failed(raw);
    return "***";  // Nothing of a URL whose password could not be taken out.
  }
  CurlString shown(raw);
  // libcurl writes a host's decoded "%7F" out raw, which it would not read back: escaped again.
  std::string text_shown;
  for (const char* c = raw; *c != '\0'; ++c) {
    const auto u = static_cast<unsigned char>(*c);
    if (u < 0x20 || u == 0x7F) {
      text_shown.push_back('%');
      AppendHexByte(u, &text_shown, HexCase::kUpper);
    } else {
      text_shown.push_back(*c);
    }
  }
  return text_shown;
}

namespace {

// A v4 address (host order) that reaches this machine: 127.0.0.0/8, and 0.0.0.0, which the
// kernel connects to as a local address.
bool IsLocalV4(uint32_t address) { return (address >> 24) == 127 || address == 0; }

// Reads `host` when it is a plain dotted quad ("127.0.0.1": four decimal parts of 0 to 255, no
// leading zeros), which the resolver reads the same way, and is what a request's host usually is.
bool ReadPlainQuad(std::string_view host, uint32_t* address) {
  uint32_t bits = 0;
  size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= host.size() || host[i] != '.') return false;
      ++i;
    }
    const size_t start = i;
    unsigned value = 0;
    while (i < host.size() && i - start < 3 && IsAsciiDigit(host[i])) {
      value = value * 10 + static_cast<unsigned>(DecimalDigitValue(host[i]));
      ++i;
    }
    if (i == start || value > 255 || (host[start] == '0' && i - start > 1)) return false;
    bits = bits << 8 | value;
  }
  if (i != host.size()) return false;
  *address = bits;
  return true;
}

// RFC 6761: "localhost" and every name below it, written with or without the final dot.
bool IsLocalhostName(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  constexpr std::string_view kName = "localhost";
  if (host.size() < kName.size() ||
      !EqualsIgnoreAsciiCase(host.substr(host.size() - kName.size()), kName)) {
    return false;
  }
  return host.size() == kName.size() || host[host.size() - kName.size() - 1] == '.';
}

}  // namespace

bool IsLoopbackHost(std::string_view host) {
  if (IsLocalhostName(host)) return true;
  // A final dot makes a name absolute and changes no address: a proxy reads "127.0.0.1." as
  // 127.0.0.1, its own machine.
  if (host.ends_with('.')) host.remove_suffix(1);
  uint32_t quad = 0;
  if (ReadPlainQuad(host, &quad)) return IsLocalV4(quad);
  const std::string text(host);
  // The resolver also reads the shortened and numeric IPv4 forms ("127.1", "0x7f000001",
  // "2130706433"), which a URL can carry when its host is percent-encoded; inet_aton reads them
  // the same way. It stops at white space, so only hosts made of number characters go to it.
  in_addr v4;
  if (text.find_first_not_of("0123456789abcdefxABCDEFX.") == std::string::npos &&
      inet_aton(text.c_str(), &v4) != 0) {
    return IsLocalV4(ntohl(v4.s_addr));
  }
  in6_addr v6;
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6)) return true;
    // "::ffff:127.0.0.1" and its other spellings: a v4 address in a v6 socket.
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      uint32_t mapped;
      std::memcpy(&mapped, v6.s6_addr + 12, sizeof mapped);
      return IsLocalV4(ntohl(mapped));
    }
  }
  return false;
}

}  // namespace plek::http
