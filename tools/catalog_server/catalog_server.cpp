#include "catalog_server/catalog_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "base/ascii.h"
#include "base/file.h"
#include "base/process_setup.h"
#include "catalog_server/catalog_files.h"
#include "catalog_server/channel.h"
#include "catalog_server/gzip.h"
#include "catalog_server/output_file.h"
#include "catalog_server/request_head.h"
#include "json/decode.h"

namespace plek::catalog_server {
namespace {

constexpr char kHost[] = "127.0.0.1";
constexpr char kHost6[] = "::1";
// Answer sends one shared block of this size repeatedly, so a huge generated body needs no memory
// of its own size.
constexpr size_t kFillChunk = 64 * 1024;
// A request head longer than this is refused; the catalog's requests are a few hundred bytes.
constexpr size_t kMaxHead = 64 * 1024;
// How long a refused client may go on sending, so that its answer is not lost to a reset.
constexpr std::chrono::milliseconds kDrainBound{1000};
// Attempts at one free port on both loopback addresses.
constexpr int kPortAttempts = 50;

// Names that differ only in case compare as equal, so the stable sort in Answer keeps repeated
// headers in arrival order.
bool LessIgnoreCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return AsciiLower(x) < AsciiLower(y); });
}

std::string ErrorBody(std::string_view error, std::string_view path) {
  return "{\"error\":" + json::Quote(error) + ",\"path\":" + json::Quote(path) + "}";
}

std::string LogLine(const RecordedRequest& request) {
  std::string line =
      "conn=" + std::to_string(request.connection) + " " + request.method + " " + request.target;
  for (const auto& [name, value] : request.headers) line += " | " + name + ": " + value;
  return line + "\n";
}

std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      // An unlisted status gets an empty phrase, which HTTP/1.1 permits after the space that
      // follows the code.
      return "";
  }
}

// The peer's port: the connection's id in the request log.
int PeerPort(const sockaddr_storage& address) {
  // Ports are stored in network byte order. Listen also calls this on its own bound address to
  // learn the port it got.
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  }
  return 0;
}

// A listening socket on loopback address `ip` (IPv4 or IPv6) and `port`; on success `*bound` is
// the port taken. `*in_use` tells a port already taken from other failures.
Status Listen(const char* ip, int port, File* out, int* bound, bool* in_use) {
  *in_use = false;
  sockaddr_storage address{};
  socklen_t size = 0;
  // Only an IPv6 address contains a colon, so the text itself selects the family.
  const bool v6 = std::strchr(ip, ':') != nullptr;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&address);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET6, ip, &a->sin6_addr);
    size = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&address);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip, &a->sin_addr);
    size = sizeof *a;
  }
  const std::string where =
      (v6 ? "[" + std::string(ip) + "]" : std::string(ip)) + ":" + std::to_string(port);
  File fd(::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return Status::Error("cannot bind " + where + ": " + std::strerror(errno));
  // SO_REUSEADDR lets a fixed port be bound again while old connections on it linger in TIME_WAIT.
  const int one = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Restricts this socket to IPv6, which keeps it independent of the IPv4 listener on the same
  // port number.
  if (v6) ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(fd.get(), SOMAXCONN) != 0) {
    *in_use = errno == EADDRINUSE;
    return Status::Error("cannot bind " + where + ": " + std::strerror(errno));
  }
  // With port 0 the kernel picks a free port, and only getsockname tells which.
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return Status::Error("cannot bind " + where + ": " + std::strerror(errno));
  }
  *bound = PeerPort(address);
  *out = std::move(fd);
  return Status();
}

// 'x' repeated, for generated bodies.
const char* Fill() {
  // Built once, on first use; the language makes that initialisation hold when several connection
  // threads arrive together.
  static const std::string fill(kFillChunk, 'x');
  return fill.data();
}

}  // namespace

Rule Redirect(std::string location, int status) {
  Rule rule;
  rule.status = status;
  // An empty body differs from an unset one: it replaces the document or error text that Answer
  // would otherwise send.
  rule.body = "";
  rule.headers.emplace_back("Location", std::move(location));
  return rule;
}

std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // The first match wins; later values of a repeated header can be read only from headers
    // itself.
    if (EqualsIgnoreAsciiCase(key, name)) return value;
  }
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::HeaderNames() const {
  std::vector<std::string> names;
  for (const auto& header : headers) names.push_back(header.first);
  return names;
}

struct CatalogServer::Impl {
  explicit Impl(CatalogServerOptions o) : options(std::move(o)) {}

  // One accepted connection and the thread that serves it.
  struct Connection {
    std::thread thread;
    int fd = -1;        // Guarded by mu; -1 once closed.
    bool done = false;  // Guarded by mu.
    // Guarded by mu. Since when no request is under way on it (accepted, or its last answer sent,
    // and no byte of the next request yet); unset while one is.
    std::optional<std::chrono::steady_clock::time_point> idle_since;
    bool evicted = false;  // Guarded by mu: shut down to make room, no longer counted in `live`.
  };

  void AcceptLoop();
  // With the lock held: shuts down the connection idle the longest, to make room for a new one,
  // and counts it no longer. False when none is idle.
  bool EvictLongestIdle();
  void Serve(Connection* connection, int fd, int peer_port);
  // Reads and answers requests until the connection should end.
  void ServeRequests(Channel& channel, Connection* connection, int peer_port);
  // Marks `connection` idle, or busy with a request; false when it was evicted meanwhile.
  bool MarkIdle(Connection* connection, bool idle);
  // Answers one request; false when the connection is to end (a fault, or no keep-alive).
  bool Answer(Channel& channel, const RequestHead& head, int peer_port);
  // Answers with a fixed error and no keep-alive.
  void Refuse(Channel& channel, int status, std::string_view why);
  // Waits for `duration`; false when the server began stopping first.
  bool Wait(std::chrono::milliseconds duration);
  void WaitForStop();
  void ReapFinished();

  const CatalogServerOptions options;
  TlsContext tls;
  bool serves_tls = false;
  // Null without a data directory: a GET then gets 404 unless a rule says otherwise.
  std::unique_ptr<CatalogCache> catalog;
  std::vector<File> listeners;
  File wake;  // An eventfd that ends the accept loop.
  std::thread accept_thread;
  // Never cleared, so a server that was stopped cannot be started again.
  bool started = false;
  int port = 0;

  mutable std::mutex mu;
  std::condition_variable cv;  // Stopping, or a connection finished.
  bool stopping = false;
  int live = 0;  // Connections being served, evicted ones not counted.
  // A list, because each serving thread holds a pointer to its own element, which must not move
  // when others are added or erased.
  std::list<Connection> connections;
  // std::less<> allows a lookup by string_view without building a string for each request.
  std::map<std::string, Rule, std::less<>> rules;
  std::vector<RecordedRequest> requests;
  BufferedFile log;
};

bool CatalogServer::Impl::Wait(std::chrono::milliseconds duration) {
  std::unique_lock lock(mu);
  // wait_for returns the predicate's value, so the negation is true only when the whole duration
  // passed without a stop. If stopping is already set, it returns at once.
  return !cv.wait_for(lock, duration, [this] { return stopping; });
}

void CatalogServer::Impl::WaitForStop() {
  std::unique_lock lock(mu);
  cv.wait(lock, [this] { return stopping; });
}

void CatalogServer::Impl::ReapFinished() {
  std::lock_guard lock(mu);
  for (auto it = connections.begin(); it != connections.end();) {
    if (!it->done) {
      ++it;
      continue;
    }
    it->thread.join();  // Done is its last step under the lock, so it ends at once.
    it = connections.erase(it);
  }
}

bool CatalogServer::Impl::EvictLongestIdle() {
  Connection* longest = nullptr;
  for (Connection& c : connections) {
    if (c.done || c.evicted || c.fd < 0 || !c.idle_since) continue;
    if (longest == nullptr || *c.idle_since < *longest->idle_since) longest = &c;
  }
  if (longest == nullptr) return false;
  longest->evicted = true;
  --live;
  // Its thread sees the end of the stream; the descriptor stays its channel's.
  ::shutdown(longest->fd, SHUT_RDWR);
  return true;
}

bool CatalogServer::Impl::MarkIdle(Connection* connection, bool idle) {
  std::lock_guard lock(mu);
  if (connection->evicted) return false;
  if (!idle) {
    connection->idle_since.reset();
  } else if (!connection->idle_since) {
    connection->idle_since = std::chrono::steady_clock::now();
  }
  return true;
}

void CatalogServer::Impl::AcceptLoop() {
  std::vector<pollfd> polled;
  for (const File& l : listeners) polled.push_back({l.get(), POLLIN, 0});
  polled.push_back({wake.get(), POLLIN, 0});
  const int cap = std::max(options.max_connections, 1);
  for (;;) {
    ReapFinished();
    if (::poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (polled.back().revents != 0) return;
    for (size_t i = 0; i + 1 < polled.size(); ++i) {
      if (polled[i].revents == 0) continue;
      sockaddr_storage peer{};
      socklen_t size = sizeof peer;
      const int fd =
          ::accept4(polled[i].fd, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mu);
      if (stopping) {
        ::close(fd);
        return;
      }
      // Full: the connection idle the longest makes room, as a kept-alive connection is closed
      // when a server needs it, so that idle clients cannot lock a new one out until their read
      // timeout. With none idle, this one goes at once rather than wait behind busy ones.
      if (live >= cap && !EvictLongestIdle()) {
        ::close(fd);
        continue;
      }
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      Connection& connection = connections.emplace_back();
      connection.fd = fd;
      connection.idle_since = std::chrono::steady_clock::now();
      ++live;
      connection.thread = std::thread(&Impl::Serve, this, &connection, fd, PeerPort(peer));
    }
  }
}

void CatalogServer::Impl::Serve(Connection* connection, int fd, int peer_port) {
  auto channel = std::make_unique<Channel>(fd, serves_tls ? &tls : nullptr);
  if (channel->SetIoBound(options.read_timeout) && channel->Handshake(options.handshake_timeout)) {
    ServeRequests(*channel, connection, peer_port);
  }
  std::lock_guard lock(mu);
  channel.reset();  // Under the lock: Stop must not shut a reused descriptor down.
  connection->fd = -1;
  connection->done = true;
  if (!connection->evicted) --live;
  cv.notify_all();
}

void CatalogServer::Impl::ServeRequests(Channel& channel, Connection* connection, int peer_port) {
  std::string buffer(kMaxHead + 1, '\0');
  size_t have = 0;
  // The socket bounds each receive to the read timeout; the deadline bounds the whole request, so
  // a client dripping a byte now and then cannot hold the connection either. Only a request that
  // takes more than one receive pays for narrowing the bound.
  auto deadline = std::chrono::steady_clock::now() + options.read_timeout;
  bool first_read = true;
  bool narrowed = false;
  const auto read = [&](char* to, size_t size) -> size_t {
    if (!first_read) {
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !channel.SetReceiveBound(left)) return 0;
      narrowed = true;
    }
    first_read = false;
    return channel.Read(to, size);
  };
  for (;;) {
    RequestHead head;
    size_t used = 0;
    const HeadParse parsed = ParseRequestHead(std::string_view(buffer.data(), have), &head, &used);
    if (parsed == HeadParse::kBad) return Refuse(channel, 400, "bad request");
    if (parsed == HeadParse::kIncomplete) {
      if (have == buffer.size()) return Refuse(channel, 431, "request head too large");
      const bool between_requests = have == 0;
      if (between_requests && !MarkIdle(connection, true)) return;
      const size_t n = read(buffer.data() + have, buffer.size() - have);
      if (n == 0) return;
      // Evicted as the request's first bytes came: the shutdown has reached the client already.
      if (between_requests && !MarkIdle(connection, false)) return;
      have += n;
      continue;
    }
    // A body is read and dropped; its end is known only from a length.
    std::uint64_t body_left = head.content_length;
    const size_t buffered = std::min<std::uint64_t>(body_left, have - used);
    used += buffered;
    body_left -= buffered;
    std::memmove(buffer.data(), buffer.data() + used, have - used);
    have -= used;
    while (body_left > 0) {
      const size_t n = read(buffer.data(), std::min<std::uint64_t>(body_left, buffer.size()));
      if (n == 0) return;
      body_left -= n;
    }
    if (narrowed && !channel.SetReceiveBound(options.read_timeout)) return;
    if (head.chunked) head.keep_alive = false;
    if (!Answer(channel, head, peer_port)) return;
    if (!head.keep_alive) return channel.CloseCleanly();
    // The next request's time starts now.
    deadline = std::chrono::steady_clock::now() + options.read_timeout;
    first_read = true;
    narrowed = false;
  }
}

// Bypasses Answer, so a refused request appears neither in the log nor in Requests(), and no rule
// applies to it.
void CatalogServer::Impl::Refuse(Channel& channel, int status, std::string_view why) {
  const std::string body = ErrorBody(why, "");
  const std::string out = "HTTP/1.1 " + std::to_string(status) + " " +
                          std::string(ReasonPhrase(status)) +
                          "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  const iovec piece{const_cast<char*>(out.data()), out.size()};
  if (channel.Write(&piece, 1)) {
    // The shorter limit holds: a read timeout of 300 ms drains for 300 ms, one of 5 s for only 1
    // s.
    channel.DrainAndClose(std::min<std::chrono::milliseconds>(kDrainBound, options.read_timeout));
  }
}

// Works in a fixed order: record the request, choose status and body, apply the rule, wait or fail
// as told, encode, work out the lengths, send. Recording comes first, so a request that is then
// stalled or dropped is still seen by the test.
bool CatalogServer::Impl::Answer(Channel& channel, const RequestHead& head, int peer_port) {
  // Without a "?", find gives npos and substr keeps the whole target.
  const std::string_view path = std::string_view(head.target).substr(0, head.target.find('?'));
  Rule rule;
  {
    std::lock_guard lock(mu);
    if (log.is_open() || options.keep_requests) {
      RecordedRequest record;
      record.method = head.method;
      record.target = head.target;
      record.path = path;
      record.headers = head.headers;
      std::stable_sort(
          record.headers.begin(), record.headers.end(),
          [](const auto& a, const auto& b) { return LessIgnoreCase(a.first, b.first); });
      record.connection = peer_port;
      if (log.is_open()) {
        const std::string line = LogLine(record);
        std::fwrite(line.data(), 1, line.size(), log.get());
        // Flushed for each request, so the line has left the stream's buffer before the client
        // gets its answer.
        std::fflush(log.get());
      }
      if (options.keep_requests) requests.push_back(std::move(record));
    }
    if (!rules.empty()) {
      // The lookup uses the path as sent, without decoding: a rule for "/v1/data/big" does not
      // apply to "/v1/data/%62ig".
      const auto it = rules.find(path);
      // Copied under the lock, so SetRule and ClearRules can run while this answer is delayed or
      // being sent.
      if (it != rules.end()) rule = it->second;
    }
  }

  int status = 404;
  std::shared_ptr<const std::string> document;
  std::string owned;
  // Only a view: the text belongs to document, owned, the rule or a literal, so the first three
  // must outlive the write at the end.
  std::string_view body;
  if (head.method != "GET") {
    status = 405;
    owned = ErrorBody("method not allowed", path);
    body = owned;
  } else if (catalog != nullptr && (document = catalog->Find(path)) != nullptr) {
    status = 200;
    body = *document;
  } else {
    owned = ErrorBody("not found", path);
    body = owned;
  }
  // Status and body are replaced independently. A rule with status 500 and no body sends the
  // catalog's document under a 500, and a rule also overrides the 405 of other methods.
  if (rule.status) status = *rule.status;
  if (rule.body) body = *rule.body;
  // These answers end at their head; a body would be read as the next answer.
  if (status == 204 || status == 304 || status < 200) body = {};

  // The two delays add up: 100 ms for the server and 50 ms in the rule make 150 ms. A stop during
  // the wait ends the connection unanswered.
  const std::chrono::milliseconds delay = options.delay + rule.delay;
  if (delay.count() > 0 && !Wait(delay)) return false;
  // A stall keeps the connection open without sending a byte until the server stops; a drop ends
  // it at once.
  if (rule.fault == Fault::kStall) {
    WaitForStop();
    return false;
  }
  if (rule.fault == Fault::kDrop) return false;

  const bool short_body = rule.fault == Fault::kCutBody || rule.fault == Fault::kStallBody;
  const bool stall = rule.fault == Fault::kStallBody;
  std::string encoding;
  // A generated body is sent as it is, so the gzip settings do not apply to it.
  if (!rule.body_size) {
    if (rule.corrupt_gzip) {
      encoding = "gzip";
      // Gives the client some bytes that are not gzip to fail on, since the body goes out
      // unencoded under the gzip label.
      if (body.empty()) body = "this is not gzip";
    } else if (rule.gzip || options.gzip) {
      // body may be a view of owned, so the compressed bytes need a string of their own until the
      // input is no longer read.
      std::string compressed;
      if (Status s = Gzip(body, &compressed); !s.ok()) {
        // The error text goes out uncompressed: encoding stays empty, so no Content-Encoding is
        // announced.
        status = 500;
        owned = ErrorBody(s.message(), path);
      } else {
        owned = std::move(compressed);
        encoding = "gzip";
      }
      body = owned;
    }
  }
  // What the head announces, and what of it goes out.
  std::uint64_t announced = body.size();
  std::uint64_t sent = announced;
  if (rule.body_size) {
    announced = *rule.body_size;
    // With a body_size of 1000 and a cut_at of 300, the head announces 1000 bytes and 300 follow.
    sent = short_body ? std::min(rule.cut_at, announced) : announced;
  } else if (short_body) {
    // Forces a shortfall of at least one byte. A 10-byte body with cut_at 4 sends 4, with cut_at
    // 50 it sends 9, and an empty body announces 1 and sends none.
    announced = std::max<std::uint64_t>(body.size(), 1);
    sent = std::min(rule.cut_at, announced - 1);
  }
  // After a short body the client still expects the missing bytes, so it would take a further
  // answer for the rest of this one.
  const bool keep_alive = head.keep_alive && !short_body;

  std::string out;
  out.reserve(192);
  out += "HTTP/1.1 ";
  out += std::to_string(status);
  out += ' ';
  out += ReasonPhrase(status);
  out += "\r\n";
  for (const std::string& cookie : options.set_cookies) {
    out += "Set-Cookie: ";
    out += cookie;
    out += "\r\n";
  }
  // Rule headers are added to the fixed ones below and do not replace them.
  for (const auto& [name, value] : rule.headers) {
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  if (!encoding.empty()) out += "Content-Encoding: " + encoding + "\r\n";
  out += "Content-Type: ";
  out += rule.content_type;
  out += "\r\nContent-Length: ";
  // The announced length, not the sent one: the difference is how a client sees that the body was
  // cut.
  out += std::to_string(announced);
  out += keep_alive ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n";

  if (rule.body_size) {
    const iovec piece{out.data(), out.size()};
    if (!channel.Write(&piece, 1)) return false;
    // For example, 70,000 bytes go out as one chunk of 65,536 and one of 4,464; a failed write
    // ends the answer.
    for (std::uint64_t offset = 0; offset < sent;) {
      const size_t n = static_cast<size_t>(std::min<std::uint64_t>(kFillChunk, sent - offset));
      const iovec fill{const_cast<char*>(Fill()), n};
      if (!channel.Write(&fill, 1)) return false;
      offset += n;
    }
  } else {
    // Head and body go out in one call, without first copying the body behind the head. sent never
    // exceeds body.size() on this branch.
    const iovec pieces[2] = {{out.data(), out.size()},
                             {const_cast<char*>(body.data()), static_cast<size_t>(sent)}};
    if (!channel.Write(pieces, 2)) return false;
  }
  // The part already written stays unfinished on an open connection until Stop.
  if (stall) WaitForStop();
  return keep_alive;
}

CatalogServer::CatalogServer(CatalogServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

CatalogServer::~CatalogServer() { Stop(); }

// Everything that can return an error comes before the accept thread starts, so a failed Start
// leaves no thread behind.
Status CatalogServer::Start() {
  Impl& impl = *impl_;
  if (impl.started) return Status::Error("catalog server already started");
  const CatalogServerOptions& options = impl.options;
  // Either file alone turns TLS on, so a half-given pair reaches Load instead of quietly serving
  // plain HTTP.
  impl.serves_tls = !options.cert_file.empty() || !options.key_file.empty();
  if (impl.serves_tls) {
    if (Status s = impl.tls.Load(options.cert_file, options.key_file); !s.ok()) return s;
  }
  if (!options.log_file.empty()) {
    File fd;
    if (Status s = OpenOutputFile("the request log", options.log_file, /*append=*/true, &fd);
        !s.ok()) {
      return s;
    }
    impl.log = BufferedFile(::fdopen(fd.get(), "a"));
    // fdopen takes the descriptor over only when it succeeds; on failure fd still owns it and
    // closes it on return.
    if (!impl.log.is_open()) {
      return Status::Error("cannot open the request log " + options.log_file + ": " +
                           std::strerror(errno));
    }
    (void)fd.Release();  // The stream owns it now.
  }
  // A client that goes away mid-answer must not end the process, a test's included: the write
  // fails with EPIPE.
  PrepareProcess();
  if (!options.data_dir.empty()) impl.catalog = std::make_unique<CatalogCache>(options.data_dir);

  // With any port asked, ::1 must get the one that 127.0.0.1 got; another program may hold it
  // there, so try again.
  Status bound;
  for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
    // Closes the IPv4 socket of the previous attempt, whose port was taken on ::1.
    impl.listeners.clear();
    File v4;
    int port = 0;
    bool in_use = false;
    bound = Listen(kHost, options.port, &v4, &port, &in_use);
    if (!bound.ok()) break;
    impl.listeners.push_back(std::move(v4));
    impl.port = port;
    if (!options.ipv6) break;
    File v6;
    int port6 = 0;
    bound = Listen(kHost6, port, &v6, &port6, &in_use);
    if (bound.ok()) {
      impl.listeners.push_back(std::move(v6));
      break;
    }
    // Another attempt helps only if the port was taken and the kernel may pick a different one. If
    // the last attempt fails too, its error is what Start returns.
    if (!in_use || options.port != 0) break;
  }
  if (!bound.ok()) {
    impl.listeners.clear();
    impl.port = 0;
    return bound;
  }
  // Created before the thread, because AcceptLoop copies the descriptor into its poll list once,
  // at the start.
  impl.wake = File(::eventfd(0, EFD_CLOEXEC));
  if (impl.wake.get() < 0) {
    impl.listeners.clear();
    impl.port = 0;
    return Status::Error(std::string("cannot create an eventfd: ") + std::strerror(errno));
  }
  impl.started = true;
  impl.accept_thread = std::thread([&impl] { impl.AcceptLoop(); });
  return Status();
}

// Sets the flag and wakes the waiting answers, ends the accept thread, shuts the sockets down and
// joins their threads. The joins run without mu, since Serve takes it for its last step and would
// otherwise never finish.
void CatalogServer::Stop() {
  Impl& impl = *impl_;
  {
    std::lock_guard lock(impl.mu);
    impl.stopping = true;
  }
  impl.cv.notify_all();
  // Covers a server that never started and a second call, such as the destructor's after an
  // explicit Stop.
  if (!impl.accept_thread.joinable()) return;
  // An eventfd takes exactly eight bytes. Nothing reads the value back, so the descriptor stays
  // readable for the accept loop.
  const std::uint64_t one = 1;
  (void)!::write(impl.wake.get(), &one, sizeof one);
  impl.accept_thread.join();
  {
    // Kept-alive connections and stalled answers end now, not at their client's pleasure.
    std::lock_guard lock(impl.mu);
    for (const Impl::Connection& c : impl.connections) {
      // Ends any receive or send a thread is blocked in. A closed connection has -1 here, as its
      // old number may already belong to another file.
      if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
    }
  }
  // Nothing adds to the list once the accept loop is gone.
  for (Impl::Connection& c : impl.connections) c.thread.join();
  impl.connections.clear();
  // The listeners close but the port number is kept, so port() and BaseUrl() still give the old
  // one.
  impl.listeners.clear();
}

int CatalogServer::port() const { return impl_->port; }

std::string CatalogServer::BaseUrl() const {
  // Derived from the options, so the scheme is right even before Start; the port is 0 until then.
  const bool tls = !impl_->options.cert_file.empty() || !impl_->options.key_file.empty();
  return std::string(tls ? "https" : "http") + "://" + kHost + ":" + std::to_string(impl_->port) +
         "/";
}

void CatalogServer::SetRule(std::string path, Rule rule) {
  std::lock_guard lock(impl_->mu);
  // Replaces an earlier rule for the same path. An answer that has already copied its rule is not
  // affected.
  impl_->rules[std::move(path)] = std::move(rule);
}

void CatalogServer::AddRedirectChain(const std::string& first_path, int redirects,
                                     const std::string& target, int status) {
  for (int i = 0; i < redirects; ++i) {
    // With "/a", 3 redirects and target "/t", the rules are /a to /a/1, /a/1 to /a/2 and /a/2 to
    // /t. One redirect leads straight to the target, and zero adds no rule.
    const std::string from = i == 0 ? first_path : first_path + "/" + std::to_string(i);
    const std::string to = i + 1 == redirects ? target : first_path + "/" + std::to_string(i + 1);
    SetRule(from, Redirect(to, status));
  }
}

void CatalogServer::ClearRules() {
  std::lock_guard lock(impl_->mu);
  impl_->rules.clear();
}

std::vector<RecordedRequest> CatalogServer::Requests() const {
  std::lock_guard lock(impl_->mu);
  // Returns a copy made under the lock, since connection threads may append meanwhile. It stays
  // empty unless keep_requests is set.
  return impl_->requests;
}

void CatalogServer::ClearRequests() {
  std::lock_guard lock(impl_->mu);
  impl_->requests.clear();
}

}  // namespace plek::catalog_server
