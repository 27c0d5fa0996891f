/*
 * Launches a server program as a child process and waits until its port takes connections. Start
 * and StartLargeHead supply the command line; StartOnFreePort does the launching, probing and
 * retrying, and hands over an object that owns the process. RequestLog later works from the
 * captured standard output of that process, so it depends on nghttpd running verbosely.
 */
#include "http2_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "loopback_socket.h"

namespace plek::testing {
namespace {

// A port that was free a moment ago.
int FreePort() { return BindLoopback(/*listen=*/false).port; }

// A completed TCP connection is the whole test; it is closed at once, with no TLS or HTTP spoken
// over it.
bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

Status Http2Server::StartOnFreePort(const std::function<ProcessOptions(int port)>& options_for,
                                    const std::string& name, std::unique_ptr<Http2Server>* out) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The socket that found the port is gone before the program starts, so another process can
    // take the port in between; the five attempts cover that.
    const int port = FreePort();
    if (port == 0) continue;
    std::unique_ptr<Process> process;
    if (Status s = Process::Start(options_for(port), &process); !s.ok()) return s;
    // Up to 100 rounds with a 50 ms wait each give the program about 5 seconds. One still running
    // but unreachable after that is killed by the destructor of `process` as the attempt ends.
    for (int i = 0; i < 100 && !process->ended(); ++i) {
      if (Accepts(port)) {
        std::unique_ptr<Http2Server> server(new Http2Server());
        server->process_ = std::move(process);
        server->port_ = port;
        *out = std::move(server);
        return Status();
      }
      if (process->WaitForExit(std::chrono::milliseconds(50))) break;  // Port taken meanwhile.
    }
    // The program's stderr is complete here, because WaitForExit joined the draining thread when
    // it saw the end.
    if (process->ended() && attempt == 4) {
      return Status::Error(name + " did not come up: " + process->Stderr());
    }
  }
  return Status::Error(name + " did not come up");
}

Status Http2Server::Start(const std::string& htdocs, const std::string& cert_file,
                          const std::string& key_file, std::unique_ptr<Http2Server>* out) {
  if (::access(kNghttpd, X_OK) != 0) {
    return Status::Error(std::string(kNghttpd) + " is missing: run scripts/setup.sh");
  }
  return StartOnFreePort(
      [&](int port) {
        ProcessOptions options;
        options.program = kNghttpd;
        // nghttpd takes port, private key and certificate by position, the key before the
        // certificate, unlike the parameters of Start.
        options.args = {"-v",     "-a",     "127.0.0.1", "-d", htdocs, std::to_string(port),
                        key_file, cert_file};
        return options;
      },
      "nghttpd", out);
}

Status Http2Server::StartLargeHead(size_t head_bytes, const std::string& cert_file,
                                   const std::string& key_file, std::unique_ptr<Http2Server>* out) {
  return StartOnFreePort(
      [&](int port) {
        ProcessOptions options;
        options.program = kPython;
        options.args = {std::string(PLEK_SOURCE_DIR) + "/tests/support/h2_head_server.py",
                        std::to_string(port), cert_file, key_file, std::to_string(head_bytes)};
        return options;
      },
      "the HTTP/2 head server (python3-h2; scripts/setup.sh installs it)", out);
}

std::string Http2Server::BaseUrl() const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string Http2Server::RequestLog(int requests) const {
  // Lines such as "[id=1] [  0.513] recv (stream_id=1) :path: /v1/x"; a HEADERS frame ends one.
  const std::string end = "recv HEADERS frame";
  std::string out = process_->Stdout();
  // Running out of time is not an error: after about 5 seconds the result is built from whatever
  // has been logged.
  for (int i = 0; i < 100; ++i) {
    int seen = 0;
    for (size_t at = out.find(end); at != std::string::npos; at = out.find(end, at + 1)) ++seen;
    if (seen >= requests) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    out = process_->Stdout();
  }
  std::istringstream in(out);
  std::string line;
  std::string log;
  const std::string field = "recv (stream_id=";
  while (std::getline(in, line)) {
    if (line.find(end) != std::string::npos) {
      log += "\n";
      continue;
    }
    const size_t at = line.find(field);
    if (at == std::string::npos) continue;
    const size_t close = line.find(") ", at);
    if (close == std::string::npos) continue;
    // Skips the two characters of ") ", so the example line above becomes ":path: /v1/x".
    log += line.substr(close + 2) + "\n";
  }
  return log;
}

}  // namespace plek::testing
