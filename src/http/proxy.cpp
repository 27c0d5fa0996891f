/*
 * Picks the proxy for a URL, vets it with libcurl's own URL parser and masks its password in error
 * texts. Transport::StringsFor runs ChooseProxy and then CheckProxy, so a refused proxy ends the
 * hop before its strings reach the handle; Transfer later passes a failed transfer's text through
 * HideProxy. The functions share no state: ProxyChoice carries the value along with the variable's
 * name, which CheckProxy puts in its refusal.
 */
#include "http/proxy.h"

#include <curl/curl.h>

#include "base/ascii.h"
#include "http/curl_handle.h"

namespace plek::http {
namespace {

// When neither name holds a value, `*variable` is left as it was, so ChooseProxy's stays null. The
// pointer stored is the caller's own string, here a literal that outlives the choice.
std::string FirstSet(const EnvLookup& getenv, const char* upper, const char* lower,
                     const char** variable = nullptr) {
  for (const char* name : {upper, lower}) {
    const char* value = getenv(name);
    if (value != nullptr && *value != '\0') {
      if (variable != nullptr) *variable = name;
      return value;
    }
  }
  return std::string();
}

// The proxy schemes libcurl knows, in any case.
bool IsProxyScheme(std::string_view scheme) {
  for (const char* known : {"http", "https", "socks", "socks4", "socks4a", "socks5", "socks5h"}) {
    if (EqualsIgnoreAsciiCase(scheme, known)) return true;
  }
  return false;
}

}  // namespace

ProxyChoice ChooseProxy(const Url& url, const EnvLookup& getenv) {
  ProxyChoice choice;
  // Both strings stay empty here, and PrepareStrings sets an empty proxy to keep libcurl from
  // reading the environment itself.
  if (IsLoopbackHost(url.host)) return choice;
  if (url.scheme == "https") {
    choice.proxy = FirstSet(getenv, "HTTPS_PROXY", "https_proxy", &choice.variable);
  } else if (url.scheme == "http") {
    choice.proxy = FirstSet(getenv, "HTTP_PROXY", "http_proxy", &choice.variable);
  }
  choice.no_proxy = FirstSet(getenv, "NO_PROXY", "no_proxy");
  return choice;
}

bool NoProxyExempts(std::string_view host, std::string_view no_proxy) {
  size_t start = 0;
  // A start equal to the size yields one last empty entry, which matches nothing; the next start
  // is past the size and ends the loop.
  while (start <= no_proxy.size()) {
    size_t end = no_proxy.find(',', start);
    if (end == std::string::npos) end = no_proxy.size();
    std::string_view entry = no_proxy.substr(start, end - start);
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
    if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
    if (entry == "*") return true;
    // The dot keeps matches to whole labels: entry "example.com" (11) takes "api.example.com"
    // (15), as host[3] is '.', but not "badexample.com" (14), where host[2] is 'd'. The size test
    // keeps that index from wrapping.
    if (!entry.empty() && (host == entry || (host.size() > entry.size() && host.ends_with(entry) &&
                                             host[host.size() - entry.size() - 1] == '.'))) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

Status CheckProxy(const ProxyChoice& choice) {
  if (choice.proxy.empty()) return Status();
  const auto refused = [&](const std::string& why) {
    return Status::Error(std::string(choice.variable != nullptr ? choice.variable : "the proxy") +
                         " \"" + RedactPassword(choice.proxy) +
                         "\" is not a proxy libcurl can use: " + why);
  };
  CurlUrl handle(curl_url());
  if (handle == nullptr) return Status::Error("out of memory checking the proxy");
  // As libcurl reads a proxy: "host:port" alone is an http proxy.
  const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, choice.proxy.c_str(),
                                      CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME);
  if (code != CURLUE_OK) return refused(curl_url_strerror(code));
  char* raw = nullptr;
  const CURLUcode got = curl_url_get(handle.get(), CURLUPART_SCHEME, &raw, 0);
  CurlString scheme(raw);
  if (got != CURLUE_OK) return refused(curl_url_strerror(got));
  // CURLU_NON_SUPPORT_SCHEME let the parse accept schemes unknown to libcurl's transfers, which
  // the socks ones need, so others are weeded out here.
  if (!IsProxyScheme(raw)) {
    return refused("scheme \"" + std::string(raw) +
                   "\" is none of http, https, socks, socks4, socks4a, socks5 and socks5h");
  }
  // libcurl decodes the user and password, and on an escape it cannot decode ("%00") goes on
  // without the proxy, straight to the host.
  for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD}) {
    char* decoded = nullptr;
    const CURLUcode got_part = curl_url_get(handle.get(), part, &decoded, CURLU_URLDECODE);
    CurlString owned(decoded);
    // A proxy without a user or password is fine; only the code counts, and the decoded text is
    // dropped.
    if (got_part != CURLUE_OK && got_part != CURLUE_NO_USER && got_part != CURLUE_NO_PASSWORD) {
      return refused(std::string(part == CURLUPART_USER ? "its user name" : "its password") +
                     " does not decode: " + curl_url_strerror(got_part));
    }
  }
  return Status();
}

std::string HideProxy(std::string text, std::string_view proxy) {
  if (proxy.empty()) return text;
  const std::string shown = RedactPassword(proxy);
  if (shown == proxy) return text;
  for (size_t at = text.find(proxy); at != std::string::npos;
       at = text.find(proxy, at + shown.size())) {
    // The search resumes after the inserted text, so a replacement is never itself searched.
    text.replace(at, proxy.size(), shown);
  }
  // A message cut inside its quote of the proxy: from a quote on, it is a start of the proxy. The
  // first such quote, as the proxy may hold quotes of its own.
  for (size_t quote = text.find_first_of("'\""); quote != std::string::npos;
       quote = text.find_first_of("'\"", quote + 1)) {
    const std::string_view tail = std::string_view(text).substr(quote + 1);
    if (!tail.empty() && proxy.starts_with(tail)) {
      text.replace(quote + 1, std::string::npos, shown);
      break;
    }
  }
  return text;
}

}  // namespace plek::http
