#include "http/transfer_loop.h"

#include <algorithm>
#include <climits>

namespace plek::http {
namespace {

// As many as an easy handle keeps by itself.
constexpr long kKeptConnections = 5;
// libcurl names a socket or a time while a transfer is under way; should it name neither and the
// watch no time either, the loop looks again after this long rather than wait for ever.
constexpr long kLongestWait = 1000;

CURLcode Failed(CURLMcode code, std::string* failure) {
  *failure = std::string("HTTP client: ") + curl_multi_strerror(code);
  return code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_RECV_ERROR;
}

// Milliseconds from `now` to `then`, rounded up so that a wait never ends before `then`.
long MillisecondsUntil(TransferLoop::Clock::time_point now, TransferLoop::Clock::time_point then) {
  if (then <= now) return 0;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(then - now).count();
  return wait > INT_MAX ? INT_MAX : static_cast<long>(wait);
}

}  // namespace

Status TransferLoop::Init() {
  if (multi_ != nullptr) return Status();
  CurlMulti multi(curl_multi_init());
  if (multi == nullptr) return Status::Error("cannot create an HTTP client handle");
  if (curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, kKeptConnections) != CURLM_OK) {
    return Status::Error("cannot set up the HTTP client's connection handling");
  }
  multi_ = std::move(multi);
  return Status();
}

CURLcode TransferLoop::Drive(Watch watch, void* user, std::string* failure) {
  for (;;) {
    int running = 0;
    if (const CURLMcode code = curl_multi_perform(multi_.get(), &running); code != CURLM_OK) {
      return Failed(code, failure);
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
      if (message->msg == CURLMSG_DONE) return message->data.result;  // One at a time: ours.
    }
    const Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    if (!watch(user, now, &next)) return CURLE_ABORTED_BY_CALLBACK;
    long timeout = -1;  // libcurl's: none, or milliseconds until it must act again
    if (const CURLMcode code = curl_multi_timeout(multi_.get(), &timeout); code != CURLM_OK) {
      return Failed(code, failure);
    }
    long wait = MillisecondsUntil(now, next);
    if (timeout >= 0) wait = std::min(wait, timeout);
    if (timeout < 0 && next == Clock::time_point::max()) wait = kLongestWait;
    if (wait == 0) continue;
    // Unlike curl_multi_wait, this sleeps out the wait when libcurl has no socket to watch yet.
    if (const CURLMcode code =
            curl_multi_poll(multi_.get(), nullptr, 0, static_cast<int>(wait), nullptr);
        code != CURLM_OK) {
      return Failed(code, failure);
    }
  }
}

CURLcode TransferLoop::Run(CURL* easy, Watch watch, void* user, std::string* failure) {
  if (multi_ == nullptr) return CURLE_FAILED_INIT;
  if (const CURLMcode code = curl_multi_add_handle(multi_.get(), easy); code != CURLM_OK) {
    return Failed(code, failure);
  }
  const CURLcode result = Drive(watch, user, failure);
  // Taking the handle out ends a transfer still under way and keeps a finished one's connection.
  (void)curl_multi_remove_handle(multi_.get(), easy);
  return result;
}

}  // namespace plek::http
