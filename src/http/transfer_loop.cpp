#include "http/transfer_loop.h"

#include <errno.h>

#include <algorithm>
#include <climits>
#include <new>

namespace plek::http {
namespace {

// As many as an easy handle keeps by itself.
constexpr long kKeptConnections = 5;
// libcurl names a socket or a time while a transfer is under way; should it name neither and the
// watch no time either, the loop looks again after this long rather than wait for ever.
constexpr long kLongestWait = 1000;

CURLcode FromMultiCode(CURLMcode code) {
  return code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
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
  try {
    watched_.reserve(4);
    ready_.reserve(4);
  } catch (const std::bad_alloc&) {
    return Status::Error("out of memory creating an HTTP client handle");
  }
  if (curl_multi_setopt(multi.get(), CURLMOPT_SOCKETFUNCTION, &TransferLoop::OnSocket) !=
          CURLM_OK ||
      curl_multi_setopt(multi.get(), CURLMOPT_SOCKETDATA, static_cast<void*>(this)) != CURLM_OK ||
      curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, kKeptConnections) != CURLM_OK) {
    return Status::Error("cannot set up the HTTP client's connection handling");
  }
  multi_ = std::move(multi);
  return Status();
}

int TransferLoop::OnSocket(CURL*, curl_socket_t fd, int what, void* user, void*) {
  auto* loop = static_cast<TransferLoop*>(user);
  std::vector<pollfd>& watched = loop->watched_;
  const auto it =
      std::find_if(watched.begin(), watched.end(), [fd](const pollfd& p) { return p.fd == fd; });
  if (what == CURL_POLL_REMOVE) {
    if (it != watched.end()) watched.erase(it);
    return 0;
  }
  const short events = static_cast<short>(((what & CURL_POLL_IN) != 0 ? POLLIN : 0) |
                                          ((what & CURL_POLL_OUT) != 0 ? POLLOUT : 0));
  if (it != watched.end()) {
    it->events = events;
    return 0;
  }
  try {
    watched.push_back(pollfd{fd, events, 0});
  } catch (const std::bad_alloc&) {
    return -1;  // libcurl ends the transfer
  }
  return 0;
}

bool TransferLoop::Act(curl_socket_t fd, int events, CURLcode* result) {
  int running = 0;
  const CURLMcode code = curl_multi_socket_action(multi_.get(), fd, events, &running);
  if (code != CURLM_OK) {
    *result = FromMultiCode(code);
    return true;
  }
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
    if (message->msg == CURLMSG_DONE) {  // One transfer at a time: it is ours.
      *result = message->data.result;
      return true;
    }
  }
  return false;
}

CURLcode TransferLoop::Drive(Watch watch, void* user, int* wait_error) {
  CURLcode result = CURLE_OK;
  for (;;) {
    const Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    if (!watch(user, now, &next)) return CURLE_ABORTED_BY_CALLBACK;
    long timeout = -1;  // libcurl's: none, or milliseconds until it must act
    if (const CURLMcode code = curl_multi_timeout(multi_.get(), &timeout); code != CURLM_OK) {
      return FromMultiCode(code);
    }
    if (timeout == 0) {
      if (Act(CURL_SOCKET_TIMEOUT, 0, &result)) return result;
      continue;
    }
    long wait = MillisecondsUntil(now, next);
    if (timeout > 0) wait = std::min(wait, timeout);
    if (timeout < 0 && next == Clock::time_point::max()) wait = kLongestWait;
    const int ready = ::poll(watched_.data(), watched_.size(), static_cast<int>(wait));
    if (ready < 0) {
      if (errno == EINTR) continue;
      *wait_error = errno;
      return CURLE_RECV_ERROR;
    }
    if (ready == 0) continue;  // A time passed: the next round tells whose.
    try {
      ready_.clear();
      for (const pollfd& p : watched_) {
        if (p.revents != 0) ready_.push_back(p);
      }
    } catch (const std::bad_alloc&) {
      return CURLE_OUT_OF_MEMORY;
    }
    for (const pollfd& p : ready_) {
      int events = 0;
      if ((p.revents & (POLLIN | POLLPRI | POLLHUP)) != 0) events |= CURL_CSELECT_IN;
      if ((p.revents & POLLOUT) != 0) events |= CURL_CSELECT_OUT;
      if ((p.revents & (POLLERR | POLLNVAL)) != 0) events |= CURL_CSELECT_ERR;
      if (Act(p.fd, events, &result)) return result;
    }
  }
}

CURLcode TransferLoop::Run(CURL* easy, Watch watch, void* user, int* wait_error) {
  *wait_error = 0;
  if (multi_ == nullptr) return CURLE_FAILED_INIT;
  if (const CURLMcode code = curl_multi_add_handle(multi_.get(), easy); code != CURLM_OK) {
    return FromMultiCode(code);
  }
  const CURLcode result = Drive(watch, user, wait_error);
  // Taking the handle out ends a transfer still under way and keeps a finished one's connection.
  (void)curl_multi_remove_handle(multi_.get(), easy);
  return result;
}

}  // namespace plek::http
