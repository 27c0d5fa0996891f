// Transport: what the query client's redirect and cookie policy asks of the side that moves bytes.
// It runs one request of an exchange (one hop) at a time, to the URL it is aimed at, and keeps
// what outlives a request: open connections, TLS sessions, the proxy choice.
//
// The client's own is libcurl's (http/curl_transport.h); a test may hand the client a scripted
// one. Not thread-safe: one thread, one transfer at a time.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"
#include "http/environment.h"
#include "http/hop.h"
#include "http/outcome.h"
#include "http/url.h"

namespace plek::http {

class Transport {
 public:
  virtual ~Transport() = default;

  // Takes the proxy and TLS root variables from `env`, which stands in for the process
  // environment. Open connections are kept.
  virtual void SetEnvironment(HttpEnvironment env) = 0;

  // Aims the transport at `base` + `path` (plain concatenation), parsed; a failure to parse is
  // worded by the URL parser.
  [[nodiscard]] virtual Status Aim(const std::string& base, std::string_view path) = 0;
  // Aims the transport at `next`, where a redirect points.
  virtual void Redirect(Url next) = 0;
  // The URL aimed at.
  virtual const Url& url() const = 0;

  // Makes what the transfers need, once; before the first Transfer. Fails only when the client
  // itself cannot be set up, worded as such.
  [[nodiscard]] virtual Status Prepare() = 0;

  // Sends `*hop` to url() and runs the transfer to its end. Writes what it saw (status, version,
  // how a failed transfer failed, the proxy used) to `*outcome`, and how the hop ended to `*end`;
  // a failed transfer leaves `*hop->body` empty. The result fails only when the client itself
  // cannot be set up for the transfer, worded as such.
  [[nodiscard]] virtual Status Transfer(Hop* hop, Outcome* outcome, HopEnd* end) = 0;
};

}  // namespace plek::http
