#include "http/proxy.h"

namespace plek::http {
namespace {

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

}  // namespace

ProxyChoice ChooseProxy(const Url& url, const EnvLookup& getenv) {
  ProxyChoice choice;
  if (IsLoopbackHost(url.host)) return choice;
  if (url.scheme == "https") {
    choice.proxy = FirstSet(getenv, "HTTPS_PROXY", "https_proxy", &choice.variable);
  } else if (url.scheme == "http") {
    choice.proxy = FirstSet(getenv, "HTTP_PROXY", "http_proxy", &choice.variable);
  }
  choice.no_proxy = FirstSet(getenv, "NO_PROXY", "no_proxy");
  return choice;
}

}  // namespace plek::http
