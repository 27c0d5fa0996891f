#include "hints.h"

#include "catalog/resource_path.h"
#include "conf/conf.h"
#include "http/url.h"
#include "run/terminal_text.h"

namespace plek::inspect {
namespace {

std::string Quoted(std::string_view text) {
  // Appended rather than concatenated: g++ 12 takes a literal + temporary for an overlap.
  std::string quoted = "\"";
  quoted.append(run::EscapeControlBytes(text)).append(1, '"');
  return quoted;
}

// Empty when the URL ends where the catalog's paths begin.
std::string TrailingSlashHint(std::string_view catalog_url) {
  // The test for empty comes first because back() on an empty view is undefined.
  if (catalog_url.empty() || catalog_url.back() == '/') return "";
  // Both sample URLs below are built from this redacted copy, so the password reaches neither of
  // them.
  const std::string shown = http::RedactPassword(catalog_url);
  return "the catalog URL " + Quoted(shown) +
         " does not end with \"/\": request paths are added to it as they are, as in " +
         Quoted(shown + catalog::kWorkspaceListPath) + "; write " + Quoted(shown + "/");
}

// A variable set to nothing reads as is "", apart from one that is unset.
std::string Setting(const http::HttpEnvironment& env, const char* name) {
  const char* value = env.Get(name);
  return std::string(name) + (value != nullptr ? " is " + Quoted(value) : " is unset");
}

}  // namespace

std::vector<std::string> ListFailureHints(std::string_view catalog_url,
                                          const http::Outcome& outcome,
                                          const http::HttpEnvironment& env) {
  std::vector<std::string> hints;
  if (std::string hint = TrailingSlashHint(catalog_url); !hint.empty()) hints.push_back(hint);

  // The proxy and host are the transport's own, of the request that failed.
  if (http::ConnectionFailed(outcome) && !outcome.proxy.empty()) {
    const std::string variable = outcome.proxy_variable != nullptr ? outcome.proxy_variable : "";
    const std::string via = "the request went through the proxy " +
                            Quoted(http::RedactPassword(outcome.proxy)) + " from " + variable;
    hints.push_back(outcome.proxy_status == 407
                        ? via +
                              ", which wants credentials (it answered 407): give the user and "
                              "password in " +
                              variable + "'s URL, as in \"http://user:password@proxy:3128/\""
                        : via +
                              ": check that the proxy is up and reachable, or name the catalog's "
                              "host in NO_PROXY");
  }
  if (http::HostNameRefused(outcome)) {
    const std::string& host = outcome.url.host;
    hints.push_back(
        "the catalog's certificate is signed by a CA the client trusts, but made out "
        "to other names than the host asked for, " +
        Quoted(host) +
        ": name the catalog by a name its certificate holds, or have a certificate "
        "made out to " +
        Quoted(host));
  } else if (http::CertificateRefused(outcome)) {
    hints.push_back(
        "the catalog's certificate is not signed by a CA the client trusts: name a PEM file with "
        "that CA in SSL_CERT_FILE, or a hashed directory of CAs in SSL_CERT_DIR (" +
        Setting(env, "SSL_CERT_FILE") + ", " + Setting(env, "SSL_CERT_DIR") + ")");
  }
  if (http::EndedByBound(outcome)) {
    hints.push_back(outcome.request_sent
                        ? "the catalog stopped sending before its answer was whole: it is stuck or "
                          "overloaded, or something between drops the connection's packets"
                        : "no connection to the catalog could be made in time: check the host and "
                          "port, and whether a firewall drops the packets");
  }
  return hints;
}

std::string BuiltInUrlHint(std::string_view system_file, std::string_view local_file) {
  std::string hint = "the catalog URL is the built-in default ";
  hint.append(conf::kDefaultCatalogUrl)
      .append("; set PLEKSCHEDULER__PLEK-CATALOG or \"plek-catalog\" in ")
      .append(system_file)
      .append(" or ")
      .append(local_file);
  return hint;
}

std::vector<std::string> ListStatusHints(std::string_view catalog_url,
                                         std::string_view body_start) {
  std::vector<std::string> hints;
  if (std::string hint = TrailingSlashHint(catalog_url); !hint.empty()) hints.push_back(hint);
  // One line about the body is added in either case, so the result is never empty.
  hints.push_back(body_start.empty() ? "the answer had no body"
                                     : "the answer began: " + Quoted(body_start));
  return hints;
}

std::string ListStatusAdvice(long status) {
  if (status == 404) return "check the catalog URL's path";
  if (status == 407) {
    return "the proxy wants credentials: give the user and password in the proxy variable's URL";
  }
  if (status == 401 || status == 403) {
    return "the catalog (or a proxy) refused the credentials, or got none: check the user and "
           "password";
  }
  if (status >= 500 && status <= 599) {
    return "the catalog failed on its own side: its log says why";
  }
  if (status >= 300 && status <= 399) return "a redirect that the client does not follow";
  return "the catalog refused the request";
}

}  // namespace plek::inspect
