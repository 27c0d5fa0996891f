// HttpEnvironment: the environment variables that the query client reads (the proxy variables,
// SSL_CERT_FILE and SSL_CERT_DIR), taken once so that requests never read the environment, and
// handed in whole by tests.
//
// A plain value; no thread rules of its own.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plek::http {

class HttpEnvironment {
 public:
  using Variable = std::pair<std::string, std::string>;

  // Nothing set.
  HttpEnvironment() = default;
  // Exactly `variables` set.
  HttpEnvironment(std::initializer_list<Variable> variables);

  // The client's variables as the process environment holds them now.
  static HttpEnvironment FromProcess();

  // The value of `name`; nullptr when unset.
  const char* Get(std::string_view name) const;
  // Sets `name`, replacing an earlier value.
  void Set(std::string name, std::string value);

 private:
  std::vector<Variable> variables_;
};

// The names FromProcess reads.
inline constexpr const char* kHttpEnvironmentNames[] = {
    "HTTP_PROXY", "http_proxy", "HTTPS_PROXY",   "https_proxy",
    "NO_PROXY",   "no_proxy",   "SSL_CERT_FILE", "SSL_CERT_DIR",
};

}  // namespace plek::http
