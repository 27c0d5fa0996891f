// CatalogServer: the project's own catalog service, for tests, the demo and the benchmarks.
//
// It serves a catalog from a directory of JSON files over HTTP (or HTTPS with a given
// certificate) on a loopback port, and can be told, path by path, to answer otherwise: any
// status, body or headers (cookies, redirects), gzip, a delay, or a fault (a body cut short, a
// dropped connection, no answer at all, an answer that falls silent halfway). It records every
// request it receives.
//
// Catalog layout (see catalog_files.h):
//   GET /v1/workspace/list      <data_dir>/workspace_list.json
//   GET /v1/<kind>/<id>         <data_dir>/<kind>/<id>.json, kind computing, datacenter, data or
//                               storage, id percent-decoded
// Anything else, or a missing file, is a 404 with {"error":"not found","path":"..."}; a method
// other than GET is a 405. Bodies go out as "application/json; charset=utf-8", never compressed
// unless a rule or the options ask for gzip. Each catalog file is read on its first request and
// then served from memory, one copy however its id is spelled, so a file changed while the server
// runs is not seen.
//
// Use:
//   CatalogServerOptions options;
//   options.data_dir = PLEK_SOURCE_DIR "/examples/catalog";
//   CatalogServer server(options);
//   ASSERT_TRUE(server.Start().ok());
//   server.SetRule("/v1/computing/x", Rule{.status = 500, .body = R"({"error":"boom"})"});
//   query.Init(server.BaseUrl());                  // "http://127.0.0.1:<port>/"
//   ... server.Requests() ...                      // what arrived, in order
//   server.Stop();                                 // or let the destructor do it
//
// Rules are keyed by the request path exactly as sent (the target before any "?", not decoded;
// for a request through a proxy, the absolute form, e.g. "http://catalog.invalid/v1/x").
//
// Thread-safe: rules and the request log may be changed and read while requests are served.
// Every connection has a thread of its own and is kept alive until the client ends it, the read
// timeout closes it or the server stops (HTTP/1.1, TCP_NODELAY, no limit on its requests); an
// answer's head and body leave in one write. A connection's id in the log is the client's port, so
// two requests with one id came over one connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"

namespace plek::catalog_server {

enum class Fault {
  kNone,
  // Sends the head with a Content-Length of the whole body, then only `Rule::cut_at` bytes of it,
  // then closes the connection.
  kCutBody,
  // Closes the connection without answering.
  kDrop,
  // Accepts the request and never answers; released (dropped) when the server stops.
  kStall,
  // Sends the head and `Rule::cut_at` bytes of the body, then nothing more until the server
  // stops, when it closes the connection.
  kStallBody,
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// How to answer one path. What a rule leaves unset comes from the catalog.
struct Rule {
  std::optional<int> status{};        // Default: 200 for a catalog document, else 404.
  std::optional<std::string> body{};  // Default: the catalog document, or the 404 error object.
  // A generated body of this many bytes ('x' repeated), streamed without being held in memory;
  // for oversized answers.
  std::optional<std::uint64_t> body_size{};
  std::string content_type = "application/json; charset=utf-8";
  // Extra headers, in order; repeat a name for several (e.g. "Set-Cookie", "Location").
  HeaderList headers{};
  bool gzip = false;                   // Body gzip-compressed, with "Content-Encoding: gzip".
  bool corrupt_gzip = false;           // "Content-Encoding: gzip" over bytes that are not gzip.
  std::chrono::milliseconds delay{0};  // Wait before answering.
  Fault fault = Fault::kNone;
  std::uint64_t cut_at = 0;  // For kCutBody and kStallBody: body bytes sent.
};

// A redirect answer: `status` with a Location of `location`, no body.
Rule Redirect(std::string location, int status = 302);

struct CatalogServerOptions {
  std::string data_dir{};  // The catalog; empty: only rules answer, everything else is 404.
  int port = 0;            // 0: any free port; see CatalogServer::port().
  // Both set: serve HTTPS with this PEM certificate (chain) and key.
  std::string cert_file{};
  std::string key_file{};
  std::vector<std::string> set_cookies{};  // Set-Cookie values added to every answer.
  bool gzip = false;                       // Every answer gzip-compressed.
  std::chrono::milliseconds delay{0};      // Wait before every answer.
  std::string log_file{};  // When set, every request is also appended there as one line.
  // Connections served at once. When one more is accepted, the connection idle the longest (no
  // request under way on it) is closed to make room, so that a crowd of idle clients cannot make
  // the next one wait behind them; with none idle, the new one is closed as soon as it is accepted.
  int max_connections = 256;
  bool ipv6 = false;  // Also listen on [::1], at the same port as 127.0.0.1.
  // Keep every request for Requests(); a long-running server that nobody asks turns it off.
  bool keep_requests = true;
  // Each request, head and body, must arrive whole within this of the connection's being ready
  // for it (accepted, or its last answer sent), and each write of an answer must go through
  // within it; else the connection is closed. Positive.
  std::chrono::milliseconds read_timeout{30000};
  // A TLS handshake must end within this of the accept; else the connection is closed. Positive.
  std::chrono::milliseconds handshake_timeout{10000};
};

// One request as received.
struct RecordedRequest {
  std::string method;
  std::string target;  // As sent: path and query, or the absolute form a proxy receives.
  std::string path;    // `target` before any "?".
  HeaderList headers;  // As sent, sorted by name without regard to case.
  int connection = 0;  // The client's port: one value per TCP connection.

  // The first value of header `name` (any case), or nothing.
  std::optional<std::string> Header(std::string_view name) const;
  // The header names, in the order of `headers`.
  std::vector<std::string> HeaderNames() const;
};

class CatalogServer {
 public:
  explicit CatalogServer(CatalogServerOptions options = {});
  // Stops the server.
  ~CatalogServer();
  CatalogServer(const CatalogServer&) = delete;
  CatalogServer& operator=(const CatalogServer&) = delete;

  // Binds 127.0.0.1 (and [::1] when asked) on the configured port and serves on threads of its
  // own until Stop. Fails when the port cannot be bound, the certificate or key cannot be loaded,
  // or the request log cannot be opened (a symbolic link there is refused). Prepares the process
  // as the programs do (PrepareProcess, which ignores SIGPIPE): a client that leaves mid-answer
  // must not end the process.
  Status Start();
  // Releases stalled answers and delays, ends open connections at once and waits for the serving
  // threads. Safe to call more than once.
  void Stop();

  // The bound port; 0 before Start.
  int port() const;
  // "http://127.0.0.1:<port>/", or https when serving TLS.
  std::string BaseUrl() const;

  // Answers requests for `path` by `rule` from now on, replacing an earlier rule for it.
  void SetRule(std::string path, Rule rule);
  // Makes `first_path` the start of `redirects` redirect answers in a row: `first_path` redirects
  // to `first_path` + "/1", that to "/2", and so on; the last one to `target`.
  void AddRedirectChain(const std::string& first_path, int redirects, const std::string& target,
                        int status = 302);
  void ClearRules();

  // Every request received so far, in order of arrival.
  std::vector<RecordedRequest> Requests() const;
  void ClearRequests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plek::catalog_server
