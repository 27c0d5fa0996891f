// Transport: the query client's libcurl side, which runs one request of an exchange (one hop) at a
// time and keeps what outlives a transfer.
//
// Every transfer runs on one libcurl easy handle, set up once; the multi handle that runs the
// transfers keeps the open connections, and a share handle the TLS sessions. The handle hands each
// head line to the write callback before libcurl stores it, which is how a folded first field line
// is stopped before libcurl 7.88 joins it to the previous transfer's freed last header (see
// answer.h). Beside the handles it keeps the answer that their callbacks fill, the gzip state, the
// prebuilt header lists, the base URL's parse and the last proxy and roots choice, so that a
// request under the same base costs no parsing or setting again. The sockets' watch outlives every
// handle, which may close sockets until its very end: the destructor ends the handles first.
//
// Not thread-safe: one thread, one transfer at a time. The handles' callbacks point into it, so it
// never moves: hold it through a pointer.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "http/answer.h"
#include "http/curl_handle.h"
#include "http/environment.h"
#include "http/limits.h"
#include "http/outcome.h"
#include "http/request.h"
#include "http/url.h"

namespace plek::http {

class GzipDecoder;
class TransferLoop;

// One request of an exchange, as the redirect and cookie policy asks for it.
struct Hop {
  // Its Cookie and Referer header values (empty for none); the transport fills in the rest.
  Request request;
  std::string* body = nullptr;  // Where the answer body goes, decoded and capped.
  std::uint64_t max_body_bytes = 0;
  // When the whole exchange must be done, and that bound for messages.
  std::chrono::steady_clock::time_point deadline;
  std::chrono::milliseconds request_bound{0};
};

// What one hop left for the policy over hops.
struct HopEnd {
  // The answer's head past any 1xx, when it arrived (even if the body then failed); it stays in
  // the transport until the next transfer.
  const AnswerHead* head = nullptr;
  bool redirect = false;  // The head is one to follow, and the body was counted, not kept.
  Status failed;  // Why the exchange failed in this hop, without the URL; ok when it did not.
};

class Transport {
 public:
  explicit Transport(const Limits& limits);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Takes the proxy and TLS root variables from `env`, which stands in for the process
  // environment. Open connections are kept.
  void SetEnvironment(HttpEnvironment env);

  // Aims the transport at `base` + `path` (plain concatenation), parsed; a failure to parse is
  // worded by the URL parser. The parse of `base` is kept for the next call with the same base.
  [[nodiscard]] Status Aim(const std::string& base, std::string_view path);
  // Aims the transport at `next`, where a redirect points.
  void Redirect(Url next);
  // The URL aimed at.
  const Url& url() const { return current_; }

  // Makes the handles, once; before the first Transfer.
  [[nodiscard]] Status Prepare();

  // Sends `*hop` to url() and runs the transfer to its end. Writes the
  // status, version and errno it saw to `*outcome`, and how the hop ended to `*end`; a failed
  // transfer leaves `*hop->body` empty. The result fails only when the client itself cannot be
  // set up for the transfer, worded as such.
  [[nodiscard]] Status Transfer(Hop* hop, Outcome* outcome, HopEnd* end);

 private:
  // Where TLS roots are read from: a PEM bundle and a hashed directory; empty for none.
  struct Roots {
    std::string file;
    std::string dir;
  };

  // The proxy and roots for a request to `url`; the last answer is kept for the next request to
  // the same scheme and host.
  Status StringsFor(const Url& url, const StringOptions** strings);

  const Limits limits_;
  HttpEnvironment env_;  // As set.
  Status roots_status_;  // Whether the environment's roots can be read, as found when set.
  // Outlives the handles, which may close their sockets until their very end.
  ConnectWatch watch_;
  // Runs each transfer and keeps the open connections.
  std::unique_ptr<TransferLoop> transfers_;
  std::unique_ptr<GzipDecoder> gzip_;  // Reused by every gzip answer.
  // The answer under way; the handle's callbacks point at it from the handle's start to its end.
  Answer answer_;
  PlainHeaders plain_headers_;  // Of a request without cookies or a Referer; made with the handle.
  CurlShare share_;             // TLS sessions; outlives every easy handle that holds it.
  CurlEasy easy_;               // Made by Prepare; runs every transfer.
  Roots default_roots_;         // libcurl's built-in ones, for SSL_CERT_FILE or SSL_CERT_DIR unset.
  // On `easy_`; empty while unknown: none set yet, or one failed.
  std::optional<StringOptions> set_strings_;
  // The base URL as last parsed, so that requests under it need not be parsed again.
  std::string parsed_base_text_;
  std::optional<Url> parsed_base_;  // Empty: not parsed yet, or `parsed_base_text_` does not parse.
  CurlUrl parsed_base_handle_;      // libcurl's parse of it.
  CurlUrl request_handle_;          // A copy of that, given each joined request's path.
  // The URL aimed at, reused from exchange to exchange so that joining allocates nothing.
  Url current_;
  CurlUrl owned_;            // libcurl's parse of `current_`, when made for it alone.
  CURLU* target_ = nullptr;  // libcurl's parse of `current_`; null leaves the parsing to libcurl.
  // What StringsFor last chose, and for which "scheme://host".
  std::string strings_for_;
  StringOptions strings_;
};

}  // namespace plek::http
