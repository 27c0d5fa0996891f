// Http2Server: Debian's nghttpd serving a directory over TLS on a loopback port, a real HTTP/2
// peer for tests. It answers files, 404 for anything missing and a 301 to "path/" for a
// directory; it sets no cookies. Its log holds every request's header fields.
//
// One owner; the server ends with the object.
#pragma once

#include <memory>
#include <string>

#include "base/status.h"
#include "process.h"

namespace plek::testing {

inline constexpr char kNghttpd[] = "/usr/sbin/nghttpd";

class Http2Server {
 public:
  // Serves `htdocs` with the certificate and key given, on a free port of 127.0.0.1. Fails when
  // nghttpd is missing (scripts/setup.sh installs it) or does not come up.
  static Status Start(const std::string& htdocs, const std::string& cert_file,
                      const std::string& key_file, std::unique_ptr<Http2Server>* out);

  int port() const { return port_; }
  // "https://127.0.0.1:<port>/".
  std::string BaseUrl() const;
  // The header fields of each request received, one "name: value" per line, each request ended
  // by an empty line. Waits up to a few seconds for nghttpd to have logged `requests` of them.
  std::string RequestLog(int requests) const;

 private:
  Http2Server() = default;

  std::unique_ptr<Process> process_;
  int port_ = 0;
};

}  // namespace plek::testing
