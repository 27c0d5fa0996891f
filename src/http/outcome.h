// Outcome: what one GET of the query client saw, for a caller that reports on it, in plain values
// of our own that need none of libcurl's headers: how a failed transfer failed, and the URL and
// proxy the transport used.
//
// Plain values; the functions are thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "http/url.h"

namespace plek::http {

// The HTTP version an answer came in.
enum class HttpVersion { kUnknown, k1_0, k1_1, k2, k3 };

// How a transfer failed, as far as a caller words advice from it.
enum class FailureKind {
  kNone,                   // No transfer failed: none failed at all, or the failure came before or
                           // after one (a URL that does not parse, a proxy refused, a redirect).
  kHostNotResolved,        // The catalog's host name did not resolve.
  kProxyNotResolved,       // The proxy's host name did not resolve.
  kConnectRefused,         // The host refused the TCP connection.
  kConnectFailed,          // No TCP connection for another reason: no route, say (`os_errno`).
  kProxyFailed,            // The proxy failed or refused the request (`proxy_status` says how).
  kSendFailed,             // The connection broke while the request went out.
  kReceiveFailed,          // The connection broke while the answer came in.
  kNothingReceived,        // The connection closed before any byte of an answer.
  kTimedOutBeforeRequest,  // A bound, libcurl's or ours, ended it before the request went out.
  kTimedOutAfterRequest,   // A bound ended it after the request went out: the catalog stalled.
  kCertificateUntrusted,   // The certificate's chain leads to no CA the client trusts.
  kCertificateHostName,    // Signed by a trusted CA, but made out to other names than the host.
  kRootsUnreadable,        // The trusted roots could not be read.
  kTooLarge,               // A bound of size: the answer's head or its body.
  kOther,                  // Any other failure of the transfer.
};

// What one Get saw; filled on success and on failure alike.
struct Outcome {
  long status = 0;                       // Of the last answer whose head arrived; 0 when none did.
  std::uint64_t bytes = 0;               // Body bytes of the final answer, decoded.
  int redirects = 0;                     // Redirects followed.
  std::chrono::microseconds elapsed{0};  // From the first request's start to the end.
  HttpVersion version = HttpVersion::kUnknown;  // Of the last answer whose head arrived.
  // Of a failed transfer: how it failed, the system's errno behind it (0 when none), and whether
  // the connection stood and the request went out, which tells a catalog that never answered from
  // one that stopped answering.
  FailureKind failure = FailureKind::kNone;
  int os_errno = 0;
  bool request_sent = false;
  // The status a proxy answered the tunnel's CONNECT with; 0 when no tunnel was asked for.
  long proxy_status = 0;
  // The URL of the last request, credentials and all (ShownUrl hides them); empty when no request
  // was made: a URL that does not parse or is not http or https, a client that cannot be set up.
  Url url{};
  // The proxy that request went through, credentials and all, and the variable it came from; empty
  // and null when it went direct (NO_PROXY applied), or when no request was made up.
  std::string proxy{};
  const char* proxy_variable = nullptr;
};

// True for a status of the 2xx class, the only answers taken as what was asked for.
constexpr bool IsSuccess(long status) { return status >= 200 && status <= 299; }

// `failure` of the Get that saw `outcome`, with the URL where the exchange stopped in front:
// "GET URL: CAUSE", the URL without credentials. As it is when ok or when no URL was aimed at (one
// that did not parse names itself).
[[nodiscard]] Status AtUrl(const Status& failure, const Outcome& outcome);

// True when a bound ended the failed transfer: one of libcurl's own (connect, low speed) or one of
// ours (connect, handshake, silence, the whole request), which end it from the transfer's watch.
bool EndedByBound(const Outcome& outcome);

// True when the failed transfer never reached the server through a connection: no name, no route,
// no proxy, nothing sent or nothing answered, or a bound that ended it before the request went out.
bool ConnectionFailed(const Outcome& outcome);

// True when the failed transfer ended on the server's certificate (not trusted, or no roots), or
// on its host name (HostNameRefused).
bool CertificateRefused(const Outcome& outcome);

// True when the server's certificate was signed by a trusted CA but made out to other names than
// the host asked for.
bool HostNameRefused(const Outcome& outcome);

}  // namespace plek::http
