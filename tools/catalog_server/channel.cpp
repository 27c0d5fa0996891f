/*
 * Carries one accepted connection's bytes, over plain TCP or TLS, behind the same read and write
 * calls. A loaded TLS context is handed to each channel at construction; Handshake must then
 * succeed before Read or Write, and on a plain channel it succeeds at once. Reads and writes use a
 * blocking socket and rely on the socket timeouts for their limits, while the handshake and the
 * drain keep deadlines of their own. The socket itself closes only with the channel, after the TLS
 * state is freed.
 */
#include "catalog_server/channel.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace plek::catalog_server {
namespace {

// Small answers go out as one TLS record; larger ones piece by piece.
constexpr size_t kJoinLimit = 64 * 1024;
// What a refused client may still send before its connection closes anyway.
constexpr size_t kDrainLimit = 1 << 20;

}  // namespace

// On a bad certificate or key the context is dropped again, so get() yields null rather than a
// half-configured context.
Status TlsContext::Load(const std::string& cert_file, const std::string& key_file) {
  ctx_.reset(SSL_CTX_new(TLS_server_method()));
  if (ctx_ == nullptr) return Status::Error("cannot create a TLS context");
  if (SSL_CTX_use_certificate_chain_file(ctx_.get(), cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx_.get(), key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx_.get()) != 1) {
    ERR_clear_error();
    ctx_.reset();
    return Status::Error("cannot load the TLS certificate " + cert_file + " and key " + key_file);
  }
  // A peer that leaves mid-answer is no error of ours.
  SSL_CTX_set_mode(ctx_.get(), SSL_MODE_AUTO_RETRY);
  return Status();
}

// tls_ stays true even when ssl_ could not be set up; that lets Handshake refuse the connection,
// since Read and Write look only at ssl_ and would otherwise go out in plain text.
Channel::Channel(int fd, const TlsContext* tls) : fd_(fd) {
  if (tls != nullptr && tls->get() != nullptr) {
    tls_ = true;
    ssl_.reset(SSL_new(tls->get()));
    if (ssl_ != nullptr && SSL_set_fd(ssl_.get(), fd_.get()) != 1) ssl_.reset();
  }
}

Channel::~Channel() {
  ssl_.reset();  // Before the socket closes, which fd_ does after this.
}

namespace {

// Raises the bound to at least 1 microsecond, because a zero timeval means no timeout at all.
// 2,500,000 becomes 2 s and 500,000 us.
bool SetBound(int fd, int option, std::chrono::microseconds bound) {
  const auto us = std::max<std::chrono::microseconds::rep>(bound.count(), 1);
  const timeval tv{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
  return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

bool SetNonBlocking(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

}  // namespace

// The bound applies to each receive or send separately, not to a whole request or answer.
bool Channel::SetIoBound(std::chrono::microseconds bound) {
  return SetBound(fd_.get(), SO_RCVTIMEO, bound) && SetBound(fd_.get(), SO_SNDTIMEO, bound);
}

bool Channel::SetReceiveBound(std::chrono::microseconds bound) {
  return SetBound(fd_.get(), SO_RCVTIMEO, bound);
}

bool Channel::Handshake(std::chrono::milliseconds bound) {
  if (!tls_) return true;
  if (ssl_ == nullptr) return false;  // No TLS state for this connection: nothing can be served.
  // Non-blocking for the handshake alone: a per-read bound would let a client that drips its
  // hello byte by byte hold the connection for ever.
  if (!SetNonBlocking(fd_.get(), true)) return false;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  bool done = false;
  for (;;) {
    const int result = SSL_accept(ssl_.get());
    if (result == 1) {
      done = true;
      break;
    }
    const int error = SSL_get_error(ssl_.get(), result);
    // Cleared only after SSL_get_error, which consults this thread's error queue; leftovers could
    // make a later result look like a failure.
    ERR_clear_error();
    pollfd polled{fd_.get(), 0, 0};
    if (error == SSL_ERROR_WANT_READ) {
      polled.events = POLLIN;
    } else if (error == SSL_ERROR_WANT_WRITE) {
      polled.events = POLLOUT;
    } else {
      break;
    }
    // Rounded up, so 0.4 ms left polls for 1 ms instead of spinning with a zero timeout; once the
    // deadline has passed the result is zero or less and the loop ends.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const int ready =
        ::poll(&polled, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
    if (ready < 0 && errno != EINTR) break;
  }
  ERR_clear_error();
  // Blocking mode is restored first, whether or not the handshake succeeded.
  return SetNonBlocking(fd_.get(), false) && done;
}

// Returns 0 for end of stream, timeout and error alike.
size_t Channel::Read(char* buffer, size_t size) {
  if (ssl_ != nullptr) {
    const int n = SSL_read(ssl_.get(), buffer, static_cast<int>(std::min<size_t>(size, 1 << 30)));
    if (n <= 0) ERR_clear_error();
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
  for (;;) {
    const ssize_t n = ::recv(fd_.get(), buffer, size, 0);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return 0;
  }
}

bool Channel::Write(const iovec* pieces, int count) {
  if (ssl_ != nullptr) {
    size_t total = 0;
    for (int i = 0; i < count; ++i) total += pieces[i].iov_len;
    const auto write_all = [this](const char* data, size_t size) {
      while (size > 0) {
        const int n =
            SSL_write(ssl_.get(), data, static_cast<int>(std::min<size_t>(size, 1 << 30)));
        if (n <= 0) {
          ERR_clear_error();
          return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
      }
      return true;
    };
    if (total <= kJoinLimit) {
      joined_.clear();
      for (int i = 0; i < count; ++i) {
        joined_.append(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
      }
      return write_all(joined_.data(), joined_.size());
    }
    for (int i = 0; i < count; ++i) {
      if (!write_all(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len)) return false;
    }
    return true;
  }
  // Holds up to eight non-empty pieces; empty ones are skipped.
  iovec rest[8];
  int left = 0;
  for (int i = 0; i < count && left < 8; ++i) {
    if (pieces[i].iov_len > 0) rest[left++] = pieces[i];
  }
  int first = 0;
  while (first < left) {
    msghdr message{};
    message.msg_iov = rest + first;
    message.msg_iovlen = static_cast<size_t>(left - first);
    // MSG_NOSIGNAL turns a departed peer into an error return instead of SIGPIPE. An expired send
    // timeout also ends the write with false.
    const ssize_t n = ::sendmsg(fd_.get(), &message, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write: skip what went out and send the rest.
    auto sent = static_cast<size_t>(n);
    while (first < left && sent >= rest[first].iov_len) sent -= rest[first++].iov_len;
    // With pieces of 100 and 500 bytes and 250 sent, the first is passed over and the second
    // resumes 150 bytes in, with 350 left.
    if (first < left) {
      rest[first].iov_base = static_cast<char*>(rest[first].iov_base) + sent;
      rest[first].iov_len -= sent;
    }
  }
  return true;
}

void Channel::CloseCleanly() {
  if (ssl_ != nullptr) {
    (void)SSL_shutdown(ssl_.get());
    ERR_clear_error();
  }
}

// Ends the sending side, then discards input, because closing a TCP socket with unread data can
// reset the connection and cost the client the answer.
void Channel::DrainAndClose(std::chrono::milliseconds bound) {
  if (ssl_ != nullptr) return CloseCleanly();
  ::shutdown(fd_.get(), SHUT_WR);
  // A bound on the whole drain, not on each receive: a client dripping bytes would outlast that.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  char buffer[16 * 1024];
  for (size_t drained = 0; drained < kDrainLimit;) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !SetReceiveBound(left)) return;
    const ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
    if (n <= 0) return;
    drained += static_cast<size_t>(n);
  }
}

}  // namespace plek::catalog_server
