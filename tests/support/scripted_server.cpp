/*
 * Serves loopback connections one at a time on its own thread and lets a script write each answer.
 * Serve accepts a client, ReadHead collects a request head, and script_ gets the socket and says
 * whether to read another. stopping_ is shared with the destructor; the waits here last at most
 * 100 ms, so that it is noticed soon.
 */
#include "scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace plek::testing {
namespace {

// Reads up to the blank line that ends a request head into `*head`, and no further (a client
// sends its next request only after the answer); false when the peer left first.
bool ReadHead(int fd, const std::atomic<bool>& stopping, std::string* head) {
  head->clear();
  char byte;
  while (!head->ends_with("\r\n\r\n")) {
    pollfd p{fd, POLLIN, 0};
    if (stopping) return false;
    const int ready = ::poll(&p, 1, 100);
    if (ready < 0 && errno != EINTR) return false;
    // A timeout or an interruption goes round again and checks `stopping`.
    if (ready <= 0) continue;
    const ssize_t n = ::recv(fd, &byte, 1, 0);
    if (n <= 0) return false;
    head->push_back(byte);
  }
  return true;
}

}  // namespace

bool SendAll(int fd, std::string_view text) {
  while (!text.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error; SIGPIPE would end the test
    // process.
    const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Wraps the plain script as one that returns false, so Serve closes the connection after one
// answer.
ScriptedServer::ScriptedServer(Script script)
    : ScriptedServer(KeepAlive{[script = std::move(script)](int fd, std::string_view,
                                                            const std::atomic<bool>& stopping) {
        script(fd, stopping);
        return false;
      }}) {}

ScriptedServer::ScriptedServer(KeepAlive keep_alive)
    : script_(std::move(keep_alive.script)), socket_(BindLoopback(/*listen=*/true)) {
  // Started last, when the members Serve uses are all built. Without a port there is no thread.
  if (socket_.port != 0) thread_ = std::thread([this] { Serve(); });
}

ScriptedServer::~ScriptedServer() {
  // Must be set before the join, or Serve would not leave its loop.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

std::string ScriptedServer::BaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(socket_.port) + "/";
}

void ScriptedServer::Serve() {
  while (!stopping_) {
    pollfd p{socket_.fd.get(), POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const int client = ::accept4(socket_.fd.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ++connections_;
    std::string head;
    while (ReadHead(client, stopping_, &head)) {
      // Counted before the script runs, so a request still being answered is included.
      ++requests_;
      if (!script_(client, head, stopping_)) break;
    }
    ::close(client);
  }
}

ScriptedServer::Script ProxyWantsCredentials() {
  return [](int fd, const std::atomic<bool>&) {
    (void)SendAll(fd,
                  "HTTP/1.1 407 Proxy Authentication Required\r\n"
                  "Proxy-Authenticate: Basic realm=\"p\"\r\n"
                  "Content-Length: 0\r\n\r\n");
  };
}

}  // namespace plek::testing
