// Http2Server: a real HTTP/2 peer for tests over TLS on a loopback port. Either Debian's nghttpd
// serving a directory: it answers files, 404 for anything missing and a 301 to "path/" for a
// directory; it sets no cookies; its log holds every request's header fields. Or a server of our
// own (h2_head_server.py, on Debian's python3-h2) that answers every request with a head as
// large as asked.
//
// One owner; the server ends with the object.
#pragma once

#include <cstddef>
#include <functional>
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
  // Answers every request with status 200, "ok" and about `head_bytes` of header fields, with the
  // certificate and key given, on a free port of 127.0.0.1. Fails when python3-h2 is missing.
  static Status StartLargeHead(size_t head_bytes, const std::string& cert_file,
                               const std::string& key_file, std::unique_ptr<Http2Server>* out);

  int port() const { return port_; }
  // "https://127.0.0.1:<port>/".
  std::string BaseUrl() const;
  // The header fields of each request received, one "name: value" per line, each request ended
  // by an empty line. Waits up to a few seconds for nghttpd to have logged `requests` of them.
  std::string RequestLog(int requests) const;

 private:
  Http2Server() = default;
  // Runs the program that `options_for` sets up for a port, on free ports until one comes up.
  static Status StartOnFreePort(const std::function<ProcessOptions(int port)>& options_for,
                                const std::string& name, std::unique_ptr<Http2Server>* out);

  std::unique_ptr<Process> process_;
  int port_ = 0;
};

}  // namespace plek::testing
