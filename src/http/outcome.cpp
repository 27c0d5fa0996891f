/*
 * Puts a failed GET's URL into its message and sorts the recorded failure kind into groups that
 * overlap.
 */
#include "http/outcome.h"

namespace plek::http {

Status AtUrl(const Status& failure, const Outcome& outcome) {
  // The URL stays empty when the exchange fails before its request is made; such a failure passes
  // through without a prefix.
  if (failure.ok() || outcome.url.text.empty()) return failure;
  return Status::Error("GET " + ShownUrl(outcome.url) + ": " + failure.message());
}

bool EndedByBound(const Outcome& outcome) {
  return outcome.failure == FailureKind::kTimedOutBeforeRequest ||
         outcome.failure == FailureKind::kTimedOutAfterRequest;
}

bool ConnectionFailed(const Outcome& outcome) {
  switch (outcome.failure) {
    case FailureKind::kProxyNotResolved:
    case FailureKind::kHostNotResolved:
    case FailureKind::kConnectRefused:
    case FailureKind::kConnectFailed:
    case FailureKind::kProxyFailed:
    case FailureKind::kSendFailed:
    case FailureKind::kReceiveFailed:
    case FailureKind::kNothingReceived:
    // This kind also satisfies EndedByBound; a timeout after the request falls to the default and
    // is no connection failure.
    case FailureKind::kTimedOutBeforeRequest:
      return true;
    default:
      return false;
  }
}

// A host name mismatch counts here too, so only HostNameRefused tells it apart.
bool CertificateRefused(const Outcome& outcome) {
  return outcome.failure == FailureKind::kCertificateUntrusted ||
         outcome.failure == FailureKind::kCertificateHostName ||
         outcome.failure == FailureKind::kRootsUnreadable;
}

bool HostNameRefused(const Outcome& outcome) {
  return outcome.failure == FailureKind::kCertificateHostName;
}

}  // namespace plek::http
