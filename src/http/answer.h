// Answer: one request's answer as libcurl's callbacks deliver it: the status of each header
// block, the few headers the client acts on (found without copying the others), the body decoded
// and capped, and the bounds that end a request early.
//
// The handle gives each head line to the write callback first, before libcurl stores the line
// and then gives it to the header callback: libcurl 7.88 joins a folded line that no field of its
// transfer stands before onto the previous transfer's last header, freed by then, so the write
// callback ends the transfer at a folded first field line before libcurl reaches it.
//
// One thread. An Answer is aimed at by the handle's callbacks once, through PointCallbacksAt; it
// is emptied before each transfer.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "http/answer_head.h"
#include "http/body_buffer.h"
#include "http/curl_options.h"
#include "http/gzip_decoder.h"
#include "http/hop.h"
#include "http/limits.h"

namespace plek::http {

// The sockets that the handle opened for the request under way, so WatchAnswer can tell
// when the TCP connection stands: libcurl's own connect time only comes after the TLS handshake.
struct ConnectWatch {
  std::vector<curl_socket_t> opened;
};

struct Answer {
  // Set before the transfer; `body` is Reset by the caller.
  CURL* easy = nullptr;
  ConnectWatch* watch = nullptr;
  const Limits* limits = nullptr;
  GzipDecoder* gzip = nullptr;
  bool https = false;
  // When the whole request, redirects included, must be done, and that bound for messages.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  std::chrono::milliseconds request_bound{0};
  BodyBuffer body;

  // Filled by the callbacks.
  AnswerHead head;
  bool headers_done = false;  // The final head arrived; lines after it are trailers.
  bool gzip_body = false;     // The body goes through `gzip`.
  bool discard_body = false;  // A redirect that is followed: its body is counted, not kept.
  std::string failure;        // Why one of our callbacks ended the transfer.
  bool too_large = false;     // It ended on a bound of size: the head's, or the body's.
  char error[CURL_ERROR_SIZE] = {};

  // Callback bookkeeping.
  bool at_block_start = true;
  bool no_field_yet = false;    // The block's status line came, and nothing after it yet.
  bool head_line_open = false;  // The write callback holds part of a head line, not its end.
  bool location_seen = false;
  int last_kept = -1;  // What a folded line continues: 0 location, 1 set-cookie, 2 encoding.
  std::uint64_t header_bytes = 0;
  std::uint64_t discarded_bytes = 0;
  bool request_sent = false;  // The connection stands (TCP and TLS) and the request went out.
  bool activity = false;      // Bytes arrived since WatchAnswer last looked.
  std::optional<std::chrono::steady_clock::time_point> started;
  std::chrono::steady_clock::time_point last_activity;
  std::optional<std::chrono::steady_clock::time_point> tcp_connected;
};

// Follows 301, 302, 303, 307 and 308.
bool IsFollowedStatus(long status);

// The bounds of a transfer under way, for TransferLoop's watch (`answer` is the Answer): libcurl
// bounds connecting as a whole, this tells the TCP connect and the TLS handshake apart and ends a
// request that receives nothing for the silence bound. Sets `*next` to the moment the first bound
// of ours still open would pass; none while only libcurl's connect bound holds.
bool WatchAnswer(void* answer, std::chrono::steady_clock::time_point now,
                 std::chrono::steady_clock::time_point* next);

// Sets the callbacks on a new handle, once, and has the handle give head lines to the write
// callback too; they find their Answer through PointCallbacksAt.
void SetAnswerCallbacks(OptionSetter* options, ConnectWatch* watch);

// Aims the handle's callbacks and error buffer at `answer` for every later transfer: `answer`
// must stay where it is while the handle lives.
void PointCallbacksAt(OptionSetter* options, Answer* answer);

// Checks, after a transfer that libcurl ended well, that the body was whole: a gzip body must have
// reached the end of its stream.
[[nodiscard]] Status FinishAnswer(const Answer& answer);

}  // namespace plek::http
