#include "catalog_server/catalog_server.h"

#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "catalog_server/catalog_files.h"
#include "catalog_server/connection_sockets.h"
#include "catalog_server/gzip.h"

namespace plek::catalog {
namespace {

constexpr char kHost[] = "127.0.0.1";
// The library's default reconnects after 5 requests; a kept-alive connection should last.
constexpr size_t kKeepAliveRequests = 1000000;
constexpr size_t kFillChunk = 64 * 1024;

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// The library adds these to every request it hands over; they were not on the wire.
bool IsAddedByLibrary(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerChar(x) == LowerChar(y);
         });
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string ErrorBody(std::string_view error, std::string_view path) {
  return "{\"error\":" + JsonString(error) + ",\"path\":" + JsonString(path) + "}";
}

std::string LogLine(const RecordedRequest& request) {
  std::string line =
      "conn=" + std::to_string(request.connection) + " " + request.method + " " + request.target;
  for (const auto& [name, value] : request.headers) line += " | " + name + ": " + value;
  return line + "\n";
}

}  // namespace

Rule Redirect(std::string location, int status) {
  Rule rule;
  rule.status = status;
  rule.body = "";
  rule.headers.emplace_back("Location", std::move(location));
  return rule;
}

std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoreCase(key, name)) return value;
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

  void Handle(const httplib::Request& req, httplib::Response& res);
  // Waits for `duration`; false when the server began stopping first.
  bool Wait(std::chrono::milliseconds duration);
  void WaitForStop();
  static void Drop(const httplib::Request& req);

  const CatalogServerOptions options;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  std::atomic<bool> listen_returned{false};
  int port = 0;

  mutable std::mutex mu;
  std::condition_variable stop_cv;
  bool stopping = false;
  std::map<std::string, Rule> rules;
  std::vector<RecordedRequest> requests;
  std::unique_ptr<std::FILE, FileCloser> log;
};

bool CatalogServer::Impl::Wait(std::chrono::milliseconds duration) {
  std::unique_lock lock(mu);
  return !stop_cv.wait_for(lock, duration, [this] { return stopping; });
}

void CatalogServer::Impl::WaitForStop() {
  std::unique_lock lock(mu);
  stop_cv.wait(lock, [this] { return stopping; });
}

void CatalogServer::Impl::Drop(const httplib::Request& req) {
  for (const int fd :
       FindConnectionSockets(req.local_addr, req.local_port, req.remote_addr, req.remote_port)) {
    ::shutdown(fd, SHUT_RDWR);
  }
}

void CatalogServer::Impl::Handle(const httplib::Request& req, httplib::Response& res) {
  RecordedRequest record;
  record.method = req.method;
  record.target = req.target;
  record.path = req.target.substr(0, req.target.find('?'));
  for (const auto& [name, value] : req.headers) {
    if (!IsAddedByLibrary(name)) record.headers.emplace_back(name, value);
  }
  record.connection = req.remote_port;
  const std::string path = record.path;

  Rule rule;
  {
    std::lock_guard lock(mu);
    if (log != nullptr) {
      const std::string line = LogLine(record);
      std::fwrite(line.data(), 1, line.size(), log.get());
      std::fflush(log.get());
    }
    const auto it = rules.find(path);
    if (it != rules.end()) rule = it->second;
    requests.push_back(std::move(record));
  }

  int status = 404;
  std::string body;
  if (req.method != "GET") {
    status = 405;
    body = ErrorBody("method not allowed", path);
  } else if (std::optional<std::string> file; !options.data_dir.empty() &&
                                              (file = CatalogFileFor(options.data_dir, path)) &&
                                              ReadWholeFile(*file, &body)) {
    status = 200;
  } else {
    body = ErrorBody("not found", path);
  }
  if (rule.status) status = *rule.status;
  if (rule.body) body = *rule.body;

  for (const std::string& cookie : options.set_cookies) res.set_header("Set-Cookie", cookie);
  for (const auto& [name, value] : rule.headers) res.set_header(name, value);

  if (!Wait(options.delay + rule.delay)) return Drop(req);
  if (rule.fault == Fault::kStall) {
    WaitForStop();
    return Drop(req);
  }
  if (rule.fault == Fault::kDrop) return Drop(req);

  res.status = status;
  if (rule.body_size) {
    const std::uint64_t size = *rule.body_size;
    const bool short_body = rule.fault == Fault::kCutBody || rule.fault == Fault::kStallBody;
    const bool stall = rule.fault == Fault::kStallBody;
    const std::uint64_t end = short_body ? std::min(rule.cut_at, size) : size;
    res.set_content_provider(
        static_cast<size_t>(size), rule.content_type,
        [this, end, stall](size_t offset, size_t length, httplib::DataSink& sink) {
          if (offset >= end) {
            if (stall) WaitForStop();
            return false;
          }
          const std::string fill(std::min<std::uint64_t>({length, kFillChunk, end - offset}), 'x');
          return sink.write(fill.data(), fill.size());
        });
    return;
  }
  if (rule.corrupt_gzip) {
    res.set_header("Content-Encoding", "gzip");
    if (body.empty()) body = "this is not gzip";
  } else if (rule.gzip || options.gzip) {
    std::string compressed;
    if (Status s = Gzip(body, &compressed); !s.ok()) {
      res.status = 500;
      res.set_content(ErrorBody(s.message(), path), rule.content_type);
      return;
    }
    body = std::move(compressed);
    res.set_header("Content-Encoding", "gzip");
  }
  if (rule.fault == Fault::kCutBody || rule.fault == Fault::kStallBody) {
    const size_t announced = std::max<size_t>(body.size(), 1);
    const size_t sent = std::min<size_t>(rule.cut_at, announced - 1);
    const bool stall = rule.fault == Fault::kStallBody;
    res.set_content_provider(announced, rule.content_type,
                             [this, body = std::move(body), sent, stall](size_t offset, size_t,
                                                                         httplib::DataSink& sink) {
                               if (offset < sent)
                                 (void)sink.write(body.data() + offset, sent - offset);
                               if (stall) WaitForStop();
                               return false;  // Ends the answer short, and with it the connection.
                             });
    return;
  }
  res.set_content(body, rule.content_type);
}

CatalogServer::CatalogServer(CatalogServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

CatalogServer::~CatalogServer() { Stop(); }

Status CatalogServer::Start() {
  Impl& impl = *impl_;
  if (impl.server != nullptr) return Status::Error("catalog server already started");
  const CatalogServerOptions& options = impl.options;
  const bool tls = !options.cert_file.empty() || !options.key_file.empty();
  if (tls) {
    auto server =
        std::make_unique<httplib::SSLServer>(options.cert_file.c_str(), options.key_file.c_str());
    if (!server->is_valid()) {
      return Status::Error("cannot load the TLS certificate " + options.cert_file + " and key " +
                           options.key_file);
    }
    impl.server = std::move(server);
  } else {
    impl.server = std::make_unique<httplib::Server>();
  }
  if (!options.log_file.empty()) {
    impl.log.reset(std::fopen(options.log_file.c_str(), "a"));
    if (impl.log == nullptr)
      return Status::Error("cannot open the request log " + options.log_file);
  }
  // A client that goes away mid-answer must not end the process: the write fails with EPIPE.
  struct sigaction pipe_action {};
  if (sigaction(SIGPIPE, nullptr, &pipe_action) == 0 && pipe_action.sa_handler == SIG_DFL) {
    signal(SIGPIPE, SIG_IGN);
  }
  httplib::Server& server = *impl.server;
  const int threads = std::max(options.threads, 1);
  server.new_task_queue = [threads] {
    return new httplib::ThreadPool(static_cast<size_t>(threads));
  };
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(kKeepAliveRequests);
  server.set_pre_routing_handler([&impl](const httplib::Request& req, httplib::Response& res) {
    impl.Handle(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });

  if (options.port == 0) {
    impl.port = server.bind_to_any_port(kHost);
  } else {
    impl.port = server.bind_to_port(kHost, options.port) ? options.port : -1;
  }
  if (impl.port <= 0) {
    impl.port = 0;
    impl.server.reset();
    return Status::Error("cannot bind " + std::string(kHost) + ":" + std::to_string(options.port));
  }
  impl.thread = std::thread([&impl] {
    impl.server->listen_after_bind();
    impl.listen_returned = true;
  });
  // Stop before the accept loop runs would not reach it.
  while (!server.is_running() && !impl.listen_returned) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return Status();
}

void CatalogServer::Stop() {
  Impl& impl = *impl_;
  {
    std::lock_guard lock(impl.mu);
    impl.stopping = true;
  }
  impl.stop_cv.notify_all();
  if (impl.server == nullptr) return;
  impl.server->stop();
  // Kept-alive connections would hold their threads until the keep-alive timeout.
  for (const int fd : FindConnectionSockets(kHost, impl.port)) ::shutdown(fd, SHUT_RDWR);
  if (impl.thread.joinable()) impl.thread.join();
  impl.server.reset();
}

int CatalogServer::port() const { return impl_->port; }

std::string CatalogServer::BaseUrl() const {
  const bool tls = !impl_->options.cert_file.empty() || !impl_->options.key_file.empty();
  return std::string(tls ? "https" : "http") + "://" + kHost + ":" + std::to_string(impl_->port) +
         "/";
}

void CatalogServer::SetRule(std::string path, Rule rule) {
  std::lock_guard lock(impl_->mu);
  impl_->rules[std::move(path)] = std::move(rule);
}

void CatalogServer::AddRedirectChain(const std::string& first_path, int redirects,
                                     const std::string& target, int status) {
  for (int i = 0; i < redirects; ++i) {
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
  return impl_->requests;
}

void CatalogServer::ClearRequests() {
  std::lock_guard lock(impl_->mu);
  impl_->requests.clear();
}

}  // namespace plek::catalog
