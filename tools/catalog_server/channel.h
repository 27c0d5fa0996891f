// Channel: the byte stream of one accepted connection of the catalog server, plain TCP or TLS
// over it, with the few operations the server needs: read what arrived, write an answer whole.
//
// TlsContext holds the certificate and key that TLS channels present.
//
// A channel belongs to the one thread that serves its connection; only Shutdown may be called
// from another thread (the fd stays owned by the channel).
#pragma once

#include <openssl/ssl.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <chrono>
#include <memory>
#include <string>

#include "base/file.h"
#include "base/status.h"

namespace plek::catalog_server {

struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const noexcept { SSL_CTX_free(ctx); }
};
struct SslFree {
  void operator()(SSL* ssl) const noexcept { SSL_free(ssl); }
};

class TlsContext {
 public:
  // Loads the PEM certificate chain `cert_file` and its private key `key_file`.
  Status Load(const std::string& cert_file, const std::string& key_file);
  SSL_CTX* get() const { return ctx_.get(); }

 private:
  std::unique_ptr<SSL_CTX, SslCtxFree> ctx_;
};

class Channel {
 public:
  // Takes `fd`, a connected socket; `tls` null for plain TCP.
  Channel(int fd, const TlsContext* tls);
  ~Channel();  // Closes the socket.
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Bounds each later receive and send on the socket to `bound` (a call that waits longer fails,
  // and the connection is to end). False when the socket refused it.
  bool SetIoBound(std::chrono::microseconds bound);
  // Bounds receives alone, e.g. to what is left of a deadline. False when the socket refused it.
  bool SetReceiveBound(std::chrono::microseconds bound);
  // For TLS, the server's side of the handshake, which must end within `bound`; nothing for
  // plain TCP. False when it failed (the client refused the certificate, left, or was too slow).
  bool Handshake(std::chrono::milliseconds bound);
  // Reads what has arrived, up to `size` bytes, waiting for at least one: the count, 0 at the end
  // of the stream or on an error.
  size_t Read(char* buffer, size_t size);
  // Writes `count` pieces (at most 8) in order, in as few writes as the stream allows: one for
  // plain TCP unless the socket takes less. False when the peer went away.
  bool Write(const iovec* pieces, int count);
  // For TLS, says goodbye with a close_notify before the socket closes.
  void CloseCleanly();
  // After an answer to a request that was not read whole: ends the sending side and reads what
  // the client still sends (a bounded amount, for at most `bound` in all), so that closing does
  // not reset the connection and lose the answer on its way.
  void DrainAndClose(std::chrono::milliseconds bound);

  int fd() const { return fd_.get(); }

 private:
  File fd_;
  bool tls_ = false;
  std::unique_ptr<SSL, SslFree> ssl_;
  std::string joined_;  // For TLS: the pieces of one Write in one record.
};

}  // namespace plek::catalog_server
