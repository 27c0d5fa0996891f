#include "scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace plek::testing {
namespace {

// Reads up to the blank line that ends a request head; false when the peer left first.
bool ReadHead(int fd, const std::atomic<bool>& stopping) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (stopping) return false;
    const int ready = ::poll(&p, 1, 100);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    head.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

bool SendAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

ScriptedServer::ScriptedServer(Script script)
    : script_(std::move(script)), socket_(BindLoopback(/*listen=*/true)) {
  if (socket_.port != 0) thread_ = std::thread([this] { Serve(); });
}

ScriptedServer::~ScriptedServer() {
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
    if (ReadHead(client, stopping_)) {
      ++requests_;
      script_(client, stopping_);
    }
    ::close(client);
  }
}

}  // namespace plek::testing
