// Outcome: what one GET of the query client saw, for a caller that reports on it, in plain values
// that need none of libcurl's headers.
//
// Plain values; the functions are thread-safe.
#pragma once

#include <chrono>
#include <cstdint>

namespace plek::http {

// The HTTP version an answer came in.
enum class HttpVersion { kUnknown, k1_0, k1_1, k2, k3 };

// What one Get saw; filled on success and on failure alike.
struct Outcome {
  long status = 0;                       // Of the last answer whose head arrived; 0 when none did.
  std::uint64_t bytes = 0;               // Body bytes of the final answer, decoded.
  int redirects = 0;                     // Redirects followed.
  std::chrono::microseconds elapsed{0};  // From the first request's start to the end.
  HttpVersion version = HttpVersion::kUnknown;  // Of the last answer whose head arrived.
  // Of a failed transfer: libcurl's code (CURLE_OK when the failure came before or after one), the
  // system's errno behind it (0 when none), and whether the connection stood and the request went
  // out, which tells a catalog that never answered from one that stopped answering.
  int curl_code = 0;
  int os_errno = 0;
  bool request_sent = false;
  // Of a refused certificate: its chain led to a trusted CA, so what failed was the host name.
  bool certificate_chain_trusted = false;
  // The status a proxy answered the tunnel's CONNECT with; 0 when no tunnel was asked for.
  long proxy_status = 0;
};

// True for a status of the 2xx class, the only answers taken as what was asked for.
constexpr bool IsSuccess(long status) { return status >= 200 && status <= 299; }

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
