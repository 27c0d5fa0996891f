/*
 * Sends each request only after the previous answer has been read in full, so one blocking
 * connection serves the whole list. Two things carry over from one path to the next: the cookies,
 * which go into the following request, and the receive buffer, which keeps bytes past the current
 * answer. Each answer is read in two stages, the head up to its blank line and then as many body
 * bytes as the head announced. The first failure ends the loop, and the descriptor's owner closes
 * the connection.
 */
#include "bench/socket_client.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <string_view>

namespace plek::bench {
namespace {

// Owns the descriptor, so that every early return in SocketLoop closes it; copying is deleted
// because two owners would close it twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[i]) != Lower(prefix[i])) return false;
  }
  return true;
}

}  // namespace

Status SocketLoop(int port, const std::vector<std::string>& paths, size_t* body_bytes) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed socket() leaves -1 and skips connect, so errno still belongs to the call that failed.
  if (fd.get() < 0 || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address)) {
    return Status::Error(std::string("cannot connect: ") + std::strerror(errno));
  }
  // Without this, Nagle's algorithm could hold back a small request and add its delay to the
  // measured time.
  const int one = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  const std::string host = "127.0.0.1:" + std::to_string(port);
  std::map<std::string, std::string> cookies;
  std::string request;
  std::string in;  // Answer bytes not yet used.
  in.reserve(1 << 16);
  char chunk[1 << 16];
  // Reaches the caller only after the last answer; on an error `*body_bytes` is left untouched.
  size_t total = 0;
  for (const std::string& path : paths) {
    request.assign("GET /").append(path).append(" HTTP/1.1\r\nHost: ").append(host);
    request.append("\r\nUser-Agent: plek-scheduler/" PLEK_VERSION "\r\nAccept-Encoding: gzip\r\n");
    if (!cookies.empty()) {
      request.append("Cookie: ");
      bool first = true;
      for (const auto& [name, value] : cookies) {
        if (!first) request.append("; ");
        request.append(name).append("=").append(value);
        first = false;
      }
      request.append("\r\n");
    }
    request.append("\r\n");
    // A partial send counts as a failure too. MSG_NOSIGNAL turns a closed peer into an error
    // instead of a SIGPIPE that would end the process.
    if (::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
      return Status::Error("send failed for " + path);
    }

    size_t head_end = std::string::npos;
    for (;;) {
      head_end = in.find("\r\n\r\n");
      if (head_end != std::string::npos) break;
      const ssize_t n = ::recv(fd.get(), chunk, sizeof chunk, 0);
      if (n <= 0) return Status::Error("connection ended before the answer to " + path);
      in.append(chunk, static_cast<size_t>(n));
    }
    // A view into `in`: the appends in the body loop may move the buffer, so the head must not be
    // used after them.
    const std::string_view head(in.data(), head_end);
    if (!head.starts_with("HTTP/1.1 200 ")) {
      return Status::Error("not a 200 answer for " + path + ": " + std::string(head.substr(0, 40)));
    }
    size_t length = 0;
    bool have_length = false;
    // `at` stands on the CRLF before each line, so the status line is skipped; the last line has
    // no CRLF after it and runs to the end of the head.
    for (size_t at = head.find("\r\n"); at != std::string_view::npos;) {
      const size_t next = head.find("\r\n", at + 2);
      const std::string_view line = head.substr(
          at + 2, next == std::string_view::npos ? std::string_view::npos : next - at - 2);
      if (StartsWithIgnoreCase(line, "content-length:")) {
        std::string_view value = line.substr(15);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        have_length =
            std::from_chars(value.data(), value.data() + value.size(), length).ec == std::errc();
      } else if (StartsWithIgnoreCase(line, "content-encoding:") ||
                 StartsWithIgnoreCase(line, "transfer-encoding:")) {
        return Status::Error("the floor reads plain bodies only: " + std::string(line));
      } else if (StartsWithIgnoreCase(line, "set-cookie:")) {
        std::string_view pair = line.substr(11);
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        // Attributes are dropped: "id=7; Path=/" stores id with the value 7, replacing an earlier
        // id.
        pair = pair.substr(0, pair.find(';'));
        const size_t equals = pair.find('=');
        if (equals != std::string_view::npos && equals > 0) {
          cookies[std::string(pair.substr(0, equals))] = std::string(pair.substr(equals + 1));
        }
      }
      at = next;
    }
    if (!have_length) return Status::Error("no Content-Length in the answer to " + path);
    // With head_end = 100 and length = 20, the body starts at 104 and the loop reads until 124
    // bytes are there.
    const size_t body_start = head_end + 4;
    while (in.size() < body_start + length) {
      const ssize_t n = ::recv(fd.get(), chunk, sizeof chunk, 0);
      if (n <= 0) return Status::Error("connection ended inside the body of " + path);
      in.append(chunk, static_cast<size_t>(n));
    }
    total += length;
    in.erase(0, body_start + length);
  }
  *body_bytes = total;
  return Status();
}

}  // namespace plek::bench
