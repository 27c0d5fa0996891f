// The proxy choice for one request, made from the environment by the usual rules, because
// libcurl's own choice differs: it ignores HTTP_PROXY in upper case, also reads ALL_PROXY, and
// proxies even this machine.
//
// Pure function of its inputs; thread-safe when `getenv` is.
#pragma once

#include <functional>
#include <string>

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

}  // namespace plek::http
