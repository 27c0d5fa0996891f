// ScriptedServer: a loopback HTTP/1.1 server that answers every request with bytes the test
// writes itself, for answers the catalog server cannot give: chunked trailers, header lines of any
// shape, interim answers, a drip.
//
// One connection at a time, served on a thread of the server's own; the script runs there. The
// connection is closed after each answer, unless the server was made to keep it alive: then each
// request on it is handed to the script with its head, and the script says whether to go on.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "loopback_socket.h"

namespace plek::testing {

class ScriptedServer {
 public:
  // Writes the answer to one request on `fd`, whose head has been read; should return soon once
  // `stopping` is set.
  using Script = std::function<void(int fd, const std::atomic<bool>& stopping)>;

  // Writes the answer to one request on `fd`, whose head is `head`; returns true to keep the
  // connection open for the next request.
  using KeepAliveScript =
      std::function<bool(int fd, std::string_view head, const std::atomic<bool>& stopping)>;
  struct KeepAlive {
    KeepAliveScript script;
  };

  // Listens on a free port of 127.0.0.1; port() is 0 when that failed.
  explicit ScriptedServer(Script script);
  explicit ScriptedServer(KeepAlive keep_alive);
  // Sets `stopping`, ends the connection and waits for the thread.
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const { return socket_.port; }
  // "http://127.0.0.1:<port>/".
  std::string BaseUrl() const;
  // Requests answered or under way.
  int requests() const { return requests_.load(); }
  // Connections accepted.
  int connections() const { return connections_.load(); }

 private:
  void Serve();

  KeepAliveScript script_;
  LoopbackSocket socket_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> requests_{0};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// A script that answers every request as a proxy that wants credentials: 407 Proxy Authentication
// Required, Basic realm "p", no body.
ScriptedServer::Script ProxyWantsCredentials();

// Writes all of `text` to `fd`; false once the peer is gone.
bool SendAll(int fd, std::string_view text);

}  // namespace plek::testing
