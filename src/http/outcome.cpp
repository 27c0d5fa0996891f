#include "http/outcome.h"

#include <curl/curl.h>

namespace plek::http {

bool EndedByBound(const Outcome& outcome) {
  return outcome.curl_code == CURLE_OPERATION_TIMEDOUT ||
         outcome.curl_code == CURLE_ABORTED_BY_CALLBACK;
}

bool ConnectionFailed(const Outcome& outcome) {
  switch (outcome.curl_code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return true;
    default:
      return EndedByBound(outcome) && !outcome.request_sent;
  }
}

bool CertificateRefused(const Outcome& outcome) {
  return outcome.curl_code == CURLE_PEER_FAILED_VERIFICATION ||
         outcome.curl_code == CURLE_SSL_CACERT_BADFILE ||
         outcome.curl_code == CURLE_SSL_ISSUER_ERROR;
}

bool HostNameRefused(const Outcome& outcome) {
  return outcome.curl_code == CURLE_PEER_FAILED_VERIFICATION && outcome.certificate_chain_trusted;
}

}  // namespace plek::http
