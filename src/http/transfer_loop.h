// TransferLoop: runs one libcurl transfer at a time to its end through a multi handle of its own,
// waiting on the transfer's sockets itself.
//
// curl_easy_perform polls a wake-up pipe beside the sockets and asks each socket again whether it
// is ready after every wait; driven by socket events (curl_multi_socket_action) libcurl is told
// which socket is ready and skips both. The multi handle keeps the open connections between
// transfers, as an easy handle's own would.
//
// One thread, one transfer at a time.
#pragma once

#include <curl/curl.h>
#include <poll.h>

#include <chrono>
#include <memory>
#include <vector>

#include "base/status.h"

namespace plek::http {

struct CurlMultiDeleter {
  void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;

class TransferLoop {
 public:
  using Clock = std::chrono::steady_clock;

  // Asked when the transfer starts and after every wake-up, with the time. Returns false to end
  // the transfer at once; otherwise sets `*next` to when it must be asked again at the latest.
  using Watch = bool (*)(void* user, Clock::time_point now, Clock::time_point* next);

  TransferLoop() = default;
  TransferLoop(const TransferLoop&) = delete;
  TransferLoop& operator=(const TransferLoop&) = delete;

  // Makes the multi handle. Must succeed before Run.
  [[nodiscard]] Status Init();

  // Runs the transfer of `easy`, which is in no multi handle, to its end and takes it out again.
  // Returns libcurl's result, CURLE_ABORTED_BY_CALLBACK when `watch` ended the transfer, or
  // CURLE_RECV_ERROR when the sockets cannot be waited on (`*wait_error` then holds errno).
  CURLcode Run(CURL* easy, Watch watch, void* user, int* wait_error);

 private:
  static int OnSocket(CURL* easy, curl_socket_t fd, int what, void* user, void* socket_user);
  CURLcode Drive(Watch watch, void* user, int* wait_error);
  // Tells libcurl what happened and collects the transfer's result when it ended.
  bool Act(curl_socket_t fd, int events, CURLcode* result);

  std::vector<pollfd> watched_;  // The sockets libcurl waits on, with what it waits for.
  std::vector<pollfd> ready_;    // A copy to act on: acting may change `watched_`.
  // Last, so it goes first: closing its connections may still call OnSocket.
  CurlMulti multi_;
};

}  // namespace plek::http
