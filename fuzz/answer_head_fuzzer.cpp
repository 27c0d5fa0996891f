// Fuzzes the reading of answer heads and trailers: the callbacks that libcurl calls for each
// header line, and the client that runs several transfers one after the other.
//
// The input's first byte picks the header bound (64 to 4,144 bytes); the rest is lines, each a
// step by its first byte (taken modulo 5), the rest of the line being its text (CR, LF and NUL left
// out):
//   0  a field line of the block under way, white space in front of it left out;
//   1  the block ends and another begins, its status picked by the text's first byte (once a block
//      that is not interim has begun, no other follows it);
//   2  a folded line, the text after a space or a tab (the text's first byte's low bit), wherever
//      it falls: right after a status line, after an interim block, as a trailer, empty;
//   3  a trailer after a chunked body (none for an empty text);
//   4  the answer ends and the next one begins (at most kMaxAnswers), the text's first byte
//      picking whether its body is chunked (high bit) and the status of its first block.
// The first answer starts as step 4 with the input's second byte would. The statuses are interim
// ones (100, 102, 103) and final ones, so that fields such as "HTTP/1.1: 302" stand inside blocks
// of any kind.
//
// Two runs per input. First the callbacks alone, on the first answer: libcurl itself feeds them,
// from a loopback connection that this process serves between the steps of libcurl's multi
// interface (one thread), on an easy handle made for that transfer and set up as the client sets
// up its own.
// Checked: a head that ends well has the status of the first line of the first block that is not
// interim, whatever its fields say; no more header bytes are counted than were sent; a transfer
// that ends well counted at most the bound; a head and trailers within the bound are never refused
// for their size; a chunked answer that ends well counted every byte of every block and of the
// trailers (but perhaps their closing blank line); a kept Location is never empty; a head whose
// final block starts with a folded line fails.
//
// Then every answer through one HttpQuery, one Get each, served in order by a thread of the
// fuzzer's own on kept-alive connections (closed after an answer whose framing is in doubt), so
// that whatever a transfer leaves behind in the client, in libcurl or in the connection meets the
// next. Redirects go through the same server (it is also the proxy for every other host).
// Checked: a Get answered by one answer alone that ends well has that answer's final status, and
// fails when its final block starts with a folded line. Throughout, nothing crashes or trips the
// sanitizers.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/ascii.h"
#include "base/file.h"
#include "http/answer.h"
#include "http/curl_handle.h"
#include "http/curl_options.h"
#include "http/environment.h"
#include "http/gzip_decoder.h"
#include "http/http_query.h"
#include "http/limits.h"

#include "fuzz_check.h"

namespace {

using plek::File;
using plek::http::Answer;
using plek::http::ConnectWatch;
using plek::http::CurlEasy;
using plek::http::CurlMulti;
using plek::http::GzipDecoder;
using plek::http::Limits;
using plek::http::OptionSetter;

constexpr long kStatuses[] = {100, 102, 103, 200, 201, 204, 301, 302, 303, 307, 308, 404, 500};
constexpr size_t kMaxInput = 32 * 1024;
constexpr size_t kMaxAnswers = 4;
constexpr char kBody[] = "hello";
constexpr char kNotFound[] = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";

bool IsInterim(long status) { return status >= 100 && status < 200; }

// One answer as the server sends it, and what the client should make of it.
struct Exchange {
  std::string wire;
  std::uint64_t header_bytes = 0;    // Every block and the trailers, as libcurl hands them over.
  long final_status = 0;             // Of the first block that is not interim; 0 when none.
  bool all_heads_reach_us = false;   // Nothing in the fields may change how libcurl frames it.
  bool framing_in_doubt = false;     // The connection cannot carry another answer after it.
  bool final_starts_folded = false;  // The final block's first field line is a folded one.
};

// The steps of one answer.
struct Spec {
  bool chunked = false;
  std::vector<std::pair<long, std::vector<std::string>>> blocks;
  std::vector<std::string> trailers;
};

std::string Clean(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != '\r' && c != '\n' && c != '\0') out.push_back(c);
  }
  return out;
}

constexpr size_t kKinds = sizeof kStatuses / sizeof kStatuses[0];

Spec StartSpec(unsigned char pick) {
  Spec spec;
  spec.chunked = (pick & 0x80) != 0;
  spec.blocks.push_back({kStatuses[(pick & 0x7F) % kKinds], {}});
  return spec;
}

std::vector<Spec> Parse(std::string_view input) {
  std::vector<Spec> specs;
  specs.push_back(StartSpec(static_cast<unsigned char>(input[1])));
  for (std::string_view line : SplitLines(input.substr(2))) {
    if (line.empty()) continue;
    const int step = static_cast<unsigned char>(line[0]) % 5;
    const std::string text = Clean(line.substr(1));
    const unsigned char first = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
    Spec& spec = specs.back();
    if (step == 4) {
      if (specs.size() < kMaxAnswers) specs.push_back(StartSpec(first));
    } else if (step == 1) {
      if (!IsInterim(spec.blocks.back().first)) continue;
      spec.blocks.push_back({kStatuses[first % kKinds], {}});
    } else if (step == 2) {
      const std::string folded =
          ((first & 1) != 0 ? "\t" : " ") + text.substr(text.empty() ? 0 : 1);
      spec.blocks.back().second.push_back(folded);
    } else if (step == 3) {
      // A blank line would end the trailers and leave the rest on the connection.
      if (!text.empty()) spec.trailers.push_back(text);
    } else if (const std::string_view field = plek::TrimLeft(text, plek::kSpaceAndTab);
               !field.empty()) {
      spec.blocks.back().second.emplace_back(field);
    }
  }
  return specs;
}

Exchange Build(Spec spec) {
  auto& blocks = spec.blocks;
  Exchange ex;
  ex.final_status = IsInterim(blocks.back().first) ? 0 : blocks.back().first;
  const auto& final_fields = blocks.back().second;
  ex.final_starts_folded = ex.final_status != 0 && !final_fields.empty() &&
                           (final_fields[0][0] == ' ' || final_fields[0][0] == '\t');
  bool framing_fields = false;  // Among the fuzzed ones: they may change how libcurl frames it.
  for (const auto& [status, fields] : blocks) {
    for (const std::string& field : fields) {
      const std::string lower = plek::AsciiLower(field);
      for (std::string_view name :
           {"content-length", "transfer-encoding", "content-encoding", "connection"}) {
        if (lower.find(name) != std::string::npos) framing_fields = true;
      }
    }
  }
  blocks.back().second.push_back(spec.chunked ? "Transfer-Encoding: chunked" : "Content-Length: 5");
  for (const auto& [status, fields] : blocks) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " Reason\r\n";
    for (const std::string& field : fields) head += field + "\r\n";
    head += "\r\n";
    ex.header_bytes += head.size();
    ex.wire += head;
  }
  // A body-less status leaves the body unread, to be taken for the next answer.
  const bool bodyless = ex.final_status == 204 || ex.final_status == 304 || ex.final_status == 0;
  ex.framing_in_doubt = framing_fields || bodyless;
  if (!spec.chunked) {
    ex.wire += kBody;
    return ex;
  }
  ex.wire += "5\r\n" + std::string(kBody) + "\r\n0\r\n";
  std::string tail;
  for (const std::string& trailer : spec.trailers) tail += trailer + "\r\n";
  tail += "\r\n";
  ex.header_bytes += tail.size();
  ex.wire += tail;
  ex.all_heads_reach_us = !framing_fields && !bodyless;
  return ex;
}

// A non-blocking listener on 127.0.0.1, and its URL.
File Listen(std::string* url) {
  File listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  CHECK(listener.is_open());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  CHECK(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length) == 0);
  CHECK(::listen(listener.get(), 16) == 0);
  CHECK(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0);
  *url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  return listener;
}

// Serves the answers of one input in order, one per request, on a thread of its own; kNotFound
// once they are used up.
class AnswerServer {
 public:
  AnswerServer() : listener_(Listen(&url_)), thread_([this] { Serve(); }) {}

  const std::string& url() const { return url_; }

  void SetAnswers(std::vector<Exchange> answers) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_ = std::move(answers);
    next_ = 0;
    served_.clear();
  }

  // The answers served since the last call, by index (the number of answers for kNotFound).
  std::vector<size_t> TakeServed() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<size_t> served = std::move(served_);
    served_.clear();
    return served;
  }

 private:
  // Reads one request head from `fd`; false when the peer left, or when the client opens another
  // connection before it starts a request on this one (it serves one connection at a time).
  bool ReadHead(int fd) {
    std::string head;
    char byte;
    while (!head.ends_with("\r\n\r\n")) {
      pollfd p[2] = {{fd, POLLIN, 0}, {listener_.get(), POLLIN, 0}};
      if (::poll(p, 2, 1000) <= 0) return false;
      if (head.empty() && (p[0].revents & POLLIN) == 0 && (p[1].revents & POLLIN) != 0) {
        return false;
      }
      if (::recv(fd, &byte, 1, 0) != 1) return false;
      head.push_back(byte);
      if (head.size() > 64 * 1024) return false;
    }
    return true;
  }

  void Serve() {
    for (;;) {
      pollfd p{listener_.get(), POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) continue;
      File client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client.is_open()) continue;
      while (ReadHead(client.get())) {
        std::string wire = kNotFound;
        bool close = false;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          served_.push_back(next_);
          if (next_ < answers_.size()) {
            wire = answers_[next_].wire;
            close = answers_[next_].framing_in_doubt;
            ++next_;
          }
        }
        std::string_view left = wire;
        while (!left.empty()) {
          const ssize_t n = ::send(client.get(), left.data(), left.size(), MSG_NOSIGNAL);
          if (n <= 0) break;
          left.remove_prefix(static_cast<size_t>(n));
        }
        if (close) break;
      }
    }
  }

  std::string url_;
  File listener_;
  std::mutex mutex_;
  std::vector<Exchange> answers_;
  size_t next_ = 0;
  std::vector<size_t> served_;
  std::thread thread_;  // Runs for the life of the process.
};

struct Harness {
  CurlMulti multi;
  ConnectWatch watch;
  GzipDecoder gzip;
  File listener;  // Non-blocking, on 127.0.0.1.
  std::string url;
  AnswerServer* server = nullptr;
};

Harness* MakeHarness() {
  signal(SIGPIPE, SIG_IGN);
  CHECK(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK);
  auto* harness = new Harness;
  harness->listener = Listen(&harness->url);
  harness->multi.reset(curl_multi_init());
  CHECK(harness->multi != nullptr);
  harness->server = new AnswerServer;
  return harness;
}

// An easy handle for one transfer, set up as the client sets its own.
CurlEasy MakeEasy(Harness* harness) {
  CurlEasy easy(curl_easy_init());
  CHECK(easy != nullptr);
  OptionSetter options(easy.get());
  plek::http::SetAnswerCallbacks(&options, &harness->watch);
  options.Set(CURLOPT_URL, harness->url.c_str(), "CURLOPT_URL");
  options.Set(CURLOPT_NOPROXY, "*", "CURLOPT_NOPROXY");
  options.Set(CURLOPT_NOSIGNAL, 1L, "CURLOPT_NOSIGNAL");
  options.Set(CURLOPT_FORBID_REUSE, 1L, "CURLOPT_FORBID_REUSE");
  options.Set(CURLOPT_HTTP_CONTENT_DECODING, 0L, "CURLOPT_HTTP_CONTENT_DECODING");
  // A guard only: the whole answer is sent at once and its end follows it.
  options.Set(CURLOPT_TIMEOUT_MS, 10000L, "CURLOPT_TIMEOUT_MS");
  CHECK(options.status().ok());
  return easy;
}

// Runs one transfer on `easy`, serving `wire` to its connection; libcurl's result.
CURLcode Transfer(Harness* harness, CURL* easy, const std::string& wire) {
  CURLM* multi = harness->multi.get();
  CHECK(curl_multi_add_handle(multi, easy) == CURLM_OK);
  File server;
  size_t sent = 0;
  int running = 1;
  while (running > 0) {
    CHECK(curl_multi_perform(multi, &running) == CURLM_OK);
    if (!server.is_open()) {
      server =
          File(::accept4(harness->listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    }
    if (server.is_open() && sent < wire.size()) {
      const ssize_t n = ::send(server.get(), wire.data() + sent, wire.size() - sent, MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<size_t>(n);
      if (sent == wire.size()) ::shutdown(server.get(), SHUT_WR);
    }
    if (running == 0) break;
    curl_waitfd extra = {
        server.is_open() ? server.get() : harness->listener.get(),
        static_cast<short>(server.is_open() ? CURL_WAIT_POLLOUT : CURL_WAIT_POLLIN), 0};
    const bool waiting_on_us = !server.is_open() || sent < wire.size();
    CHECK(curl_multi_poll(multi, waiting_on_us ? &extra : nullptr, waiting_on_us ? 1 : 0, 100,
                          nullptr) == CURLM_OK);
  }
  CURLcode result = CURLE_OK;
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg == CURLMSG_DONE) result = message->data.result;
  }
  CHECK(curl_multi_remove_handle(multi, easy) == CURLM_OK);
  // A connection that libcurl gave up on before it was served must not meet the next answer.
  for (;;) {
    File stale(::accept4(harness->listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!stale.is_open()) break;
  }
  return result;
}

// The callbacks alone, on one answer.
void CheckCallbacks(Harness* harness, const Exchange& ex, std::uint64_t max_header_bytes) {
  Limits limits;
  limits.max_header_bytes = max_header_bytes;
  const CurlEasy easy = MakeEasy(harness);
  std::string body;
  Answer answer;
  answer.easy = easy.get();
  answer.watch = &harness->watch;
  harness->watch.opened.clear();
  answer.limits = &limits;
  answer.gzip = &harness->gzip;
  answer.body.Reset(&body, 1 << 16);
  OptionSetter aim(easy.get());
  plek::http::PointCallbacksAt(&aim, &answer);
  CHECK(aim.status().ok());
  const CURLcode code = Transfer(harness, easy.get(), ex.wire);

  const bool ok = code == CURLE_OK;
  const bool refused_for_size = answer.failure.starts_with("answer headers larger than");
  CHECK(answer.header_bytes <= ex.header_bytes);
  if (ok) CHECK(answer.header_bytes <= limits.max_header_bytes);
  if (ex.header_bytes <= limits.max_header_bytes) CHECK(!refused_for_size);
  if (ok && answer.headers_done) CHECK(answer.head.status == ex.final_status);
  // libcurl may keep the blank line that ends the trailers to itself.
  if (ok && ex.all_heads_reach_us) CHECK(answer.header_bytes + 2 >= ex.header_bytes);
  if (answer.head.location) CHECK(!answer.head.location->empty());
  if (ex.final_starts_folded) CHECK(!ok);
}

// Every answer through one client, one Get each.
void CheckClient(Harness* harness, const std::vector<Exchange>& answers) {
  AnswerServer& server = *harness->server;
  server.SetAnswers(answers);
  static plek::http::HttpQuery* const query = [] {
    Limits limits;
    limits.connect = std::chrono::milliseconds(1000);
    limits.tls_handshake = std::chrono::milliseconds(1000);
    limits.stall = std::chrono::milliseconds(2000);
    return new plek::http::HttpQuery(limits);
  }();
  // A new Init keeps the open connections; every other host is reached through the server.
  query->Init(server.url(), plek::http::HttpEnvironment{{"HTTP_PROXY", server.url()},
                                                        {"HTTPS_PROXY", server.url()}});
  for (size_t i = 0; i < answers.size(); ++i) {
    std::string body;
    plek::http::Outcome outcome;
    const plek::Status s =
        query->Get("v1/" + std::to_string(i), &body, plek::http::kMaxBodyBytes, &outcome);
    const std::vector<size_t> served = server.TakeServed();
    if (served.size() != 1 || served[0] >= answers.size()) continue;
    const Exchange& ex = answers[served[0]];
    if (ex.final_starts_folded) CHECK(!s.ok());
    if (s.ok() && ex.final_status != 0 && !ex.framing_in_doubt) {
      CHECK(outcome.status == ex.final_status);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness* const harness = MakeHarness();
  if (size < 2 || size > kMaxInput) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::uint64_t max_header_bytes = 64 + static_cast<std::uint64_t>(data[0]) * 16;
  std::vector<Exchange> answers;
  for (Spec& spec : Parse(input)) answers.push_back(Build(std::move(spec)));
  CheckCallbacks(harness, answers.front(), max_header_bytes);
  CheckClient(harness, answers);
  return 0;
}
