// The proxy choice for one request, made from the environment by the usual rules, because
// libcurl's own choice differs: it ignores HTTP_PROXY in upper case, also reads ALL_PROXY, and
// proxies even this machine. Also the check of a proxy before libcurl sees it, and the hiding of
// its password in libcurl's messages.
//
// Pure functions of their inputs; thread-safe when `getenv` is.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "http/url.h"

namespace plek::http {

struct ProxyChoice {
  std::string proxy;               // Empty: connect directly.
  const char* variable = nullptr;  // The variable `proxy` came from; null when direct.
  std::string no_proxy;            // The exceptions, for libcurl to apply; empty for none.
};

// Reads an environment variable: nullptr when unset.
using EnvLookup = std::function<const char*(const char*)>;

// HTTPS_PROXY (or https_proxy) for https URLs, HTTP_PROXY (or http_proxy) for http URLs, the
// upper-case form first and an empty value taken as unset; NO_PROXY (or no_proxy) passed on. A
// URL naming this machine (IsLoopbackHost) gets no proxy at all.
ProxyChoice ChooseProxy(const Url& url, const EnvLookup& getenv);

// Whether NO_PROXY's value `no_proxy` exempts `host` from the proxy, as libcurl reads it: "*", or
// a name that is the host or one of its parent domains (a leading "." alike). Addresses with a
// prefix length are not matched, so such an exemption is taken for none.
bool NoProxyExempts(std::string_view host, std::string_view no_proxy);

// Checks that libcurl will take `choice.proxy` (none passes): it parses, a missing scheme taken for
// http, its scheme is http, https, socks, socks4, socks4a, socks5 or socks5h, and its user name and
// password decode (libcurl would send the request without the proxy otherwise). libcurl's own
// refusal quotes the whole proxy, password and all; ours shows it through RedactPassword and names
// the variable.
[[nodiscard]] Status CheckProxy(const ProxyChoice& choice);

// `text` with every copy of `proxy` in it shown through RedactPassword, and a copy cut short at
// the end of `text` after a quote (libcurl cuts its messages at 255 bytes) shown as the whole.
std::string HideProxy(std::string text, std::string_view proxy);

}  // namespace plek::http
