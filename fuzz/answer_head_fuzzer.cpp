// Fuzzes the reading of answer heads and trailers: the callbacks that libcurl calls for each
// header line. libcurl itself feeds them, from a loopback connection that this process serves
// between the steps of libcurl's multi interface (one thread), so the lines arrive as in a real
// exchange.
//
// The input's first byte picks the header bound (64 to 4,144 bytes), the second's high bit whether
// the body is chunked and its other bits the status of the first block; the rest is lines, each a
// step by its first byte (taken modulo 4), the rest of the line being its text (CR, LF and NUL left
// out):
//   0  a field line of the block under way, white space in front of it left out;
//   1  the block ends and another begins, its status picked by the text's first byte (once a block
//      that is not interim has begun, no other follows it);
//   2  a folded line continuing the field before it (none where no field stands before it: libcurl
//      7.88 reads freed memory on a folded line right after a status line);
//   3  a trailer after a chunked body.
// The statuses are interim ones (100, 102, 103) and final ones, so that fields such as
// "HTTP/1.1: 302" stand inside blocks of any kind.
//
// Checked: a head that ends well has the status of the first line of the first block that is not
// interim, whatever its fields say; no more header bytes are counted than were sent; a transfer
// that ends well counted at most the bound; a head and trailers within the bound are never refused
// for their size; a chunked answer that ends well counted every byte of every block and of the
// trailers (but perhaps their closing blank line); a kept Location is never empty; nothing crashes
// or trips the sanitizers.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "base/file.h"
#include "http/answer.h"
#include "http/curl_handle.h"
#include "http/curl_options.h"
#include "http/gzip_decoder.h"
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
constexpr char kBody[] = "hello";

bool IsInterim(long status) { return status >= 100 && status < 200; }

// The answer as the server sends it, and what the client should make of it.
struct Exchange {
  std::string wire;
  std::uint64_t header_bytes = 0;   // Every block and the trailers, as libcurl hands them over.
  long final_status = 0;            // Of the first block that is not interim; 0 when none.
  bool all_heads_reach_us = false;  // Nothing in the fields may change how libcurl frames it.
};

std::string Clean(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != '\r' && c != '\n' && c != '\0') out.push_back(c);
  }
  return out;
}

Exchange Build(std::string_view input) {
  const auto second = static_cast<unsigned char>(input[1]);
  const bool chunked = (second & 0x80) != 0;
  const size_t kinds = sizeof kStatuses / sizeof kStatuses[0];
  std::vector<std::pair<long, std::vector<std::string>>> blocks;
  blocks.push_back({kStatuses[(second & 0x7F) % kinds], {}});
  std::vector<std::string> trailers;
  for (std::string_view line : SplitLines(input.substr(2))) {
    if (line.empty()) continue;
    const int step = static_cast<unsigned char>(line[0]) % 4;
    const std::string text = Clean(line.substr(1));
    if (step == 1) {
      if (!IsInterim(blocks.back().first)) continue;
      const size_t pick = text.empty() ? 0 : static_cast<unsigned char>(text[0]) % kinds;
      blocks.push_back({kStatuses[pick], {}});
    } else if (step == 3) {
      if (!text.empty() && text[0] != ' ' && text[0] != '\t') trailers.push_back(text);
    } else if (step == 2) {
      if (!blocks.back().second.empty() && !text.empty())
        blocks.back().second.push_back(" " + text);
    } else if (const std::string_view field = plek::TrimLeft(text, plek::kSpaceAndTab);
               !field.empty()) {
      blocks.back().second.emplace_back(field);
    }
  }

  Exchange ex;
  ex.final_status = IsInterim(blocks.back().first) ? 0 : blocks.back().first;
  bool framing_fields = false;  // Among the fuzzed ones: they may change how libcurl frames it.
  for (const auto& [status, fields] : blocks) {
    for (const std::string& field : fields) {
      const std::string lower = plek::AsciiLower(field);
      for (std::string_view name : {"content-length", "transfer-encoding", "content-encoding"}) {
        if (lower.find(name) != std::string::npos) framing_fields = true;
      }
    }
  }
  blocks.back().second.push_back(chunked ? "Transfer-Encoding: chunked" : "Content-Length: 5");
  for (const auto& [status, fields] : blocks) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " Reason\r\n";
    for (const std::string& field : fields) head += field + "\r\n";
    head += "\r\n";
    ex.header_bytes += head.size();
    ex.wire += head;
  }
  if (!chunked) {
    ex.wire += kBody;
    return ex;
  }
  ex.wire += "5\r\n" + std::string(kBody) + "\r\n0\r\n";
  std::string tail;
  for (const std::string& trailer : trailers) tail += trailer + "\r\n";
  tail += "\r\n";
  ex.header_bytes += tail.size();
  ex.wire += tail;
  // A body-less status leaves the chunks, and their trailers, unread.
  ex.all_heads_reach_us = !framing_fields && ex.final_status != 204 && ex.final_status != 304;
  return ex;
}

struct Harness {
  CurlEasy easy;
  CurlMulti multi;
  ConnectWatch watch;
  GzipDecoder gzip;
  File listener;  // Non-blocking, on 127.0.0.1.
};

Harness* MakeHarness() {
  signal(SIGPIPE, SIG_IGN);
  CHECK(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK);
  auto* harness = new Harness;
  harness->listener = File(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  CHECK(harness->listener.is_open());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  CHECK(::bind(harness->listener.get(), reinterpret_cast<sockaddr*>(&address), length) == 0);
  CHECK(::listen(harness->listener.get(), 16) == 0);
  CHECK(::getsockname(harness->listener.get(), reinterpret_cast<sockaddr*>(&address), &length) ==
        0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

  harness->easy.reset(curl_easy_init());
  harness->multi.reset(curl_multi_init());
  CHECK(harness->easy != nullptr && harness->multi != nullptr);
  OptionSetter options(harness->easy.get());
  plek::http::SetAnswerCallbacks(&options, &harness->watch);
  options.Set(CURLOPT_URL, url.c_str(), "CURLOPT_URL");
  options.Set(CURLOPT_NOPROXY, "*", "CURLOPT_NOPROXY");
  options.Set(CURLOPT_NOSIGNAL, 1L, "CURLOPT_NOSIGNAL");
  options.Set(CURLOPT_FORBID_REUSE, 1L, "CURLOPT_FORBID_REUSE");
  options.Set(CURLOPT_HTTP_CONTENT_DECODING, 0L, "CURLOPT_HTTP_CONTENT_DECODING");
  // A guard only: the whole answer is sent at once and its end follows it.
  options.Set(CURLOPT_TIMEOUT_MS, 10000L, "CURLOPT_TIMEOUT_MS");
  CHECK(options.status().ok());
  return harness;
}

// Runs one transfer, serving `wire` to its connection; libcurl's result.
CURLcode Transfer(Harness* harness, const std::string& wire) {
  CURLM* multi = harness->multi.get();
  CHECK(curl_multi_add_handle(multi, harness->easy.get()) == CURLM_OK);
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
  CHECK(curl_multi_remove_handle(multi, harness->easy.get()) == CURLM_OK);
  // A connection that libcurl gave up on before it was served must not meet the next answer.
  for (;;) {
    File stale(::accept4(harness->listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!stale.is_open()) break;
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness* const harness = MakeHarness();
  if (size < 2 || size > kMaxInput) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Exchange ex = Build(input);
  Limits limits;
  limits.max_header_bytes = 64 + static_cast<std::uint64_t>(data[0]) * 16;

  std::string body;
  Answer answer;
  answer.easy = harness->easy.get();
  answer.watch = &harness->watch;
  harness->watch.opened.clear();
  answer.limits = &limits;
  answer.gzip = &harness->gzip;
  answer.body.Reset(&body, 1 << 16);
  OptionSetter aim(harness->easy.get());
  plek::http::PointCallbacksAt(&aim, &answer);
  CHECK(aim.status().ok());
  const CURLcode code = Transfer(harness, ex.wire);

  const bool ok = code == CURLE_OK;
  const bool refused_for_size = answer.failure.starts_with("answer headers larger than");
  CHECK(answer.header_bytes <= ex.header_bytes);
  if (ok) CHECK(answer.header_bytes <= limits.max_header_bytes);
  if (ex.header_bytes <= limits.max_header_bytes) CHECK(!refused_for_size);
  if (ok && answer.headers_done) CHECK(answer.head.status == ex.final_status);
  // libcurl may keep the blank line that ends the trailers to itself.
  if (ok && ex.all_heads_reach_us) CHECK(answer.header_bytes + 2 >= ex.header_bytes);
  if (answer.head.location) CHECK(!answer.head.location->empty());
  return 0;
}
