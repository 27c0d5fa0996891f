// TransferLoop: runs one libcurl transfer at a time to its end through a multi handle of its own,
// and asks a watch of the caller's between libcurl's steps.
//
// curl_easy_perform polls before it lets libcurl start a transfer at all; this loop lets libcurl
// run first, so that a request on a kept-alive connection whose answer is there by the time it is
// sent costs no wait, and it waits (curl_multi_poll) only when libcurl must, never past the moment
// the watch names. The multi handle keeps the open connections between transfers, as an easy
// handle's own would.
//
// One thread, one transfer at a time.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <string>

#include "base/status.h"
#include "http/curl_handle.h"

namespace plek::http {

class TransferLoop {
 public:
  using Clock = std::chrono::steady_clock;

  // Asked after every step of libcurl's that leaves the transfer under way, with the time (a
  // transfer that ends in its first step is never asked about). Returns false to end the transfer
  // at once; otherwise may set `*next` to when it must be asked again at the latest (it starts as
  // Clock::time_point::max()).
  using Watch = bool (*)(void* user, Clock::time_point now, Clock::time_point* next);

  // Makes the multi handle. Must succeed before Run.
  [[nodiscard]] Status Init();

  // Runs the transfer of `easy`, which is in no multi handle, to its end and takes it out again.
  // Returns libcurl's result, or CURLE_ABORTED_BY_CALLBACK when `watch` ended the transfer. When
  // the multi handle itself fails (the sockets cannot be waited on, say), returns
  // CURLE_RECV_ERROR, or CURLE_OUT_OF_MEMORY, with libcurl's words for it in `*failure`.
  CURLcode Run(CURL* easy, Watch watch, void* user, std::string* failure);

 private:
  CURLcode Drive(Watch watch, void* user, std::string* failure);

  CurlMulti multi_;
};

}  // namespace plek::http
