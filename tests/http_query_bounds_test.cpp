// The query client's time and size bounds: body and record caps, silence, low speed, the head's
// size, the whole request, the TLS handshake, and the defaults.
#include "http/http_query.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <thread>

#include "base/file.h"
#include "catalog/record_limits.h"
#include "http/curl_bounds.h"
#include "support/http_query_fixture.h"
#include "support/loopback_socket.h"
#include "support/scripted_server.h"
#include "support/silent_listener.h"
#include "support/status_matchers.h"

namespace plek::http {
namespace {

using catalog::kMaxRecordBodyBytes;
using catalog_server::Fault;
using catalog_server::Rule;
using plek::testing::IsOk;
using testing::ExampleWorkspaceList;
using testing::Gzip;
using ::testing::HasSubstr;
using testing::HttpQueryTest;
using testing::HttpQueryTlsTest;

TEST_F(HttpQueryTest, BoundsTheBodySize) {
  static const struct {
    const char* name;
    Rule rule;
    bool ok;
  } kCases[] = {
      {"at the limit", {.body_size = 1000}, true},
      {"announced beyond the limit", {.body_size = 1001}, false},
      {"decompressed beyond the limit", {.body = std::string(5000, 'a'), .gzip = true}, false},
  };
  HttpQuery query(Limits{.max_body_bytes = 1000});
  query.Init(server_->BaseUrl());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server_->SetRule("/big", c.rule);
    std::string body;
    const Status s = query.Get("big", &body);
    if (c.ok) {
      ASSERT_THAT(s, IsOk());
      EXPECT_EQ(body, std::string(1000, 'x'));
    } else {
      EXPECT_FALSE(s.ok());
      EXPECT_THAT(s.message(), HasSubstr("limit of 1000 bytes"));
      EXPECT_EQ(body, "");
    }
  }
}

TEST_F(HttpQueryTest, EndsARequestThatReceivesNothing) {
  static const struct {
    const char* name;
    Rule rule;
  } kCases[] = {
      {"no answer", {.fault = Fault::kStall}},
      {"silent halfway through the body",
       {.body = "0123456789",
        .headers = {{"Set-Cookie", "half=1"}},
        .fault = Fault::kStallBody,
        .cut_at = 5}},
      {"silent halfway through a large body",
       {.body_size = 1 << 20, .fault = Fault::kStallBody, .cut_at = 300000}},
  };
  HttpQuery query(Limits{.stall = std::chrono::milliseconds(300)});
  query.Init(server_->BaseUrl());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server_->SetRule("/silent", c.rule);
    std::string body;
    const Status s = query.Get("silent", &body);
    EXPECT_FALSE(s.ok());
    EXPECT_THAT(s.message(), HasSubstr("no data received for 300 ms"));
    EXPECT_EQ(body, "");
  }
  EXPECT_EQ(query.Cookies, (std::map<std::string, std::string>{{"half", "1"}}));
}

TEST_F(HttpQueryTest, CapsARecordAnswerBelowTheListCap) {
  static const struct {
    const char* name;
    Rule rule;
    bool record_ok;
  } kCases[] = {
      {"at the record cap", {.body_size = kMaxRecordBodyBytes}, true},
      {"announced past the record cap", {.body_size = kMaxRecordBodyBytes + 1}, false},
      {"gzip inflating past the record cap",
       {.body = Gzip(std::string(kMaxRecordBodyBytes + 1, 'x')),
        .headers = {{"Content-Encoding", "gzip"}}},
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server_->SetRule("/v1/computing/big", c.rule);
    std::string body;
    Outcome outcome;
    const Status s = query_.Get("v1/computing/big", &body, kMaxRecordBodyBytes, &outcome);
    if (c.record_ok) {
      ASSERT_THAT(s, IsOk());
      EXPECT_EQ(outcome.bytes, kMaxRecordBodyBytes);
    } else {
      EXPECT_FALSE(s.ok());
      EXPECT_THAT(s.message(),
                  HasSubstr("limit of " + std::to_string(kMaxRecordBodyBytes) + " bytes"));
      EXPECT_EQ(body, "");
    }
    // The list's cap takes the same answer.
    const Status list = query_.Get("v1/computing/big", &body);
    ASSERT_THAT(list, IsOk());
    EXPECT_EQ(body.size(), c.record_ok ? kMaxRecordBodyBytes : kMaxRecordBodyBytes + 1);
  }
}

// Chunked bodies with trailers, and heads of any length, from a server scripted byte by byte.
TEST(HttpQueryHeaderBoundTest, CountsTrailersWithTheHeadAgainstOneBound) {
  constexpr std::uint64_t kBound = 64 * 1024;
  const std::string pad = "X-Pad: " + std::string(1000, 'p') + "\r\n";
  static const struct {
    const char* name;
    bool chunked;
    int pad_lines;
    bool ok;
  } kCases[] = {
      {"a few trailers", true, 20, true},
      {"trailers just under the bound with the head", true, 60, true},
      {"trailers past the bound", true, 70, false},
      {"trailers far past the bound", true, 5000, false},
      {"a head past the bound", false, 70, false},
      {"a head far past the bound", false, 5000, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedServer server([&](int fd, const std::atomic<bool>& stopping) {
      auto pads = [&] {
        for (int i = 0; i < c.pad_lines; ++i) {
          if (stopping || !testing::SendAll(fd, pad)) return false;
        }
        return true;
      };
      if (c.chunked) {
        if (!testing::SendAll(fd,
                              "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                              "Trailer: X-Pad\r\n\r\n5\r\nhello\r\n0\r\n") ||
            !pads()) {
          return;
        }
        (void)testing::SendAll(fd, "\r\n");
      } else {
        if (!testing::SendAll(fd, "HTTP/1.1 200 OK\r\n") || !pads()) return;
        (void)testing::SendAll(fd, "Content-Length: 5\r\n\r\nhello");
      }
    });
    ASSERT_NE(server.port(), 0);
    HttpQuery query(Limits{.max_header_bytes = kBound});
    query.Init(server.BaseUrl(), HttpEnvironment());
    std::string body;
    const Status s = query.Get("v1/workspace/list", &body);
    if (c.ok) {
      ASSERT_THAT(s, IsOk());
      EXPECT_EQ(body, "hello");
    } else {
      EXPECT_FALSE(s.ok());
      EXPECT_THAT(s.message(), HasSubstr("answer headers larger than the limit of 65536 bytes"));
      EXPECT_EQ(body, "");
    }
  }
}

// libcurl refuses more than 300 KiB of head over HTTP/1.1 in its own words; the default bound is
// met first.
TEST(HttpQueryHeaderBoundTest, TheDefaultBoundComesBeforeLibcurls) {
  const std::string pad = "X-Pad: " + std::string(1000, 'p') + "\r\n";
  static const struct {
    const char* name;
    int pad_lines;
    bool ok;
  } kCases[] = {
      {"just under the bound", 250, true},
      {"past the bound, short of libcurl's", 280, false},
      {"past libcurl's", 320, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedServer server([&](int fd, const std::atomic<bool>& stopping) {
      if (!testing::SendAll(fd, "HTTP/1.1 200 OK\r\n")) return;
      for (int i = 0; i < c.pad_lines; ++i) {
        if (stopping || !testing::SendAll(fd, pad)) return;
      }
      (void)testing::SendAll(fd, "Content-Length: 5\r\n\r\nhello");
    });
    ASSERT_NE(server.port(), 0);
    HttpQuery query;
    query.Init(server.BaseUrl(), HttpEnvironment());
    std::string body;
    const Status s = query.Get("v1/workspace/list", &body);
    if (c.ok) {
      ASSERT_THAT(s, IsOk());
    } else {
      EXPECT_THAT(s.message(), HasSubstr("answer headers larger than the limit of 262144 bytes"));
    }
  }
}

// libcurl holds one head line, or one trailer line, whole, up to a bound of its own far below the
// head's: a line past it fails in words that name the bound, not as libcurl's bare "Out of memory".
TEST(HttpQueryHeaderBoundTest, NamesLibcurlsBoundForOneLine) {
  constexpr size_t kHeadLine = kCurlHeadLineBytes;  // 102400
  constexpr size_t kTrailerLine = 4096;
  const std::string head_refused =
      "answer head line too long: libcurl takes fewer than 102400 bytes "
      "a line, its end included (libcurl: Out of memory)";
  const std::string trailer_refused =
      "answer trailer line too long: libcurl takes fewer than 4096 bytes a trailer line, its end "
      "included (libcurl: Out of memory in chunked-encoding)";
  // A line of `size` bytes, its CR LF included, that starts with `start`.
  const auto line = [](std::string start, size_t size) {
    return start + std::string(size - start.size() - 2, 'v') + "\r\n";
  };
  static const struct {
    const char* name;
    std::string head;      // Up to the blank line.
    std::string trailers;  // With `head` chunked; none: Content-Length.
    const std::string* refused;
  } kCases[] = {
      {"a field line just under the bound", "HTTP/1.1 200 OK\r\n" + line("X-Long: ", kHeadLine - 1),
       "", nullptr},
      {"a field line at the bound", "HTTP/1.1 200 OK\r\n" + line("X-Long: ", kHeadLine), "",
       &head_refused},
      {"a field line far past it", "HTTP/1.1 200 OK\r\n" + line("X-Long: ", 3 * kHeadLine), "",
       &head_refused},
      {"a status line at the bound", line("HTTP/1.1 200 ", kHeadLine), "", &head_refused},
      {"a status line just under it", line("HTTP/1.1 200 ", kHeadLine - 1), "", nullptr},
      {"a trailer line just under its bound", "HTTP/1.1 200 OK\r\n",
       line("X-Pad: ", kTrailerLine - 1), nullptr},
      {"a trailer line at its bound", "HTTP/1.1 200 OK\r\n", line("X-Pad: ", kTrailerLine),
       &trailer_refused},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedServer server([&](int fd, const std::atomic<bool>&) {
      if (c.trailers.empty()) {
        (void)testing::SendAll(fd, c.head + "Content-Length: 5\r\n\r\nhello");
      } else {
        (void)testing::SendAll(
            fd,
            c.head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n" + c.trailers + "\r\n");
      }
    });
    ASSERT_NE(server.port(), 0);
    HttpQuery query;
    query.Init(server.BaseUrl(), HttpEnvironment());
    std::string body;
    const Status s = query.Get("v1/workspace/list", &body);
    if (c.refused == nullptr) {
      EXPECT_THAT(s, IsOk());
      EXPECT_EQ(body, "hello");
    } else {
      EXPECT_THAT(s.message(), HasSubstr(*c.refused));
      EXPECT_EQ(body, "");
    }
  }
}

// A server that drips its answer, a byte at a time, fast enough never to fall silent, for five
// seconds; then it hangs up, which fails the request in other words.
TEST(HttpQueryLowSpeedTest, EndsAnAnswerThatDrips) {
  static const struct {
    const char* name;
    const char* before_drip;  // Sent at once, then `drop` again and again.
    const char* drop;
  } kCases[] = {
      {"dripping head", "HTTP/1.1 200 OK\r\n", "X-Slow: 1\r\n"},
      {"dripping body", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", "x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedServer server([&](int fd, const std::atomic<bool>& stopping) {
      if (!testing::SendAll(fd, c.before_drip)) return;
      for (int i = 0; i < 250 && !stopping && testing::SendAll(fd, c.drop); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    ASSERT_NE(server.port(), 0);
    HttpQuery query(
        Limits{.stall = std::chrono::milliseconds(500), .low_speed_time = std::chrono::seconds(1)});
    query.Init(server.BaseUrl(), HttpEnvironment());
    std::string body;
    const Status s = query.Get("v1/workspace/list", &body);
    EXPECT_FALSE(s.ok());
    EXPECT_THAT(s.message(), HasSubstr("too slow"));
    EXPECT_EQ(body, "");
  }
}

// Each hop passes every bound of its own; the whole request has one more, redirects included.
TEST_F(HttpQueryTest, BoundsTheWholeRequest) {
  Rule slow_hop = catalog_server::Redirect("/v1/slow");
  slow_hop.delay = std::chrono::milliseconds(150);
  server_->SetRule("/v1/slow", slow_hop);
  testing::ScriptedServer drip([](int fd, const std::atomic<bool>& stopping) {
    if (!testing::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")) return;
    // For three seconds, then it hangs up: past the bound, not for ever.
    for (int i = 0; i < 150 && !stopping && testing::SendAll(fd, "x"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  ASSERT_NE(drip.port(), 0);
  static const struct {
    const char* name;
    bool record;  // Through a record's bound, named by the Get, else the client's (the list's).
    bool dripping;
  } kCases[] = {
      {"redirects that each answer in time, the list's bound", false, false},
      {"redirects that each answer in time, a record's bound", true, false},
      {"a body dripped fast enough for the other bounds", false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The other bound is far off, so only the one meant can end the request.
    HttpQuery query(Limits{.list_request = std::chrono::milliseconds(c.record ? 60000 : 500)});
    const catalog::RecordLimits record{.request =
                                           std::chrono::milliseconds(c.record ? 500 : 60000)};
    query.Init(c.dripping ? drip.BaseUrl() : server_->BaseUrl(), HttpEnvironment());
    std::string body;
    Outcome outcome;
    const Status s =
        c.record ? query.Get("v1/slow", &body, record.max_body_bytes, &outcome, record.request)
                 : query.Get("v1/slow", &body, kMaxBodyBytes, &outcome);
    EXPECT_FALSE(s.ok());
    EXPECT_THAT(s.message(), HasSubstr("request not done within 500 ms, redirects included"));
    EXPECT_EQ(body, "");
    if (!c.dripping) {
      EXPECT_GE(outcome.redirects, 2);
    }
  }
}

// The whole-request bound wakes the loop itself: nothing else may be due before it. A silent
// catalog, with libcurl's low-speed bound off and the silence bound far off, leaves it alone.
TEST_F(HttpQueryTest, TheWholeRequestBoundEndsASilentRequestOnTime) {
  server_->SetRule("/v1/silent", {.fault = Fault::kStall});
  static const struct {
    const char* name;
    long low_speed_bytes_per_second;
  } kCases[] = {
      {"low-speed bound off", 0},
      {"low-speed bound on", 1024},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    HttpQuery query(Limits{.stall = std::chrono::seconds(5),
                           .low_speed_bytes_per_second = c.low_speed_bytes_per_second});
    query.Init(server_->BaseUrl(), HttpEnvironment());
    std::string body;
    Outcome outcome;
    const Status s =
        query.Get("v1/silent", &body, kMaxBodyBytes, &outcome, std::chrono::milliseconds(300));
    EXPECT_THAT(s.message(), HasSubstr("request not done within 300 ms, redirects included"));
    // Not a speed target: a bound that only a later wake-up finds can come a second late, or
    // with the silence bound.
    EXPECT_LT(outcome.elapsed, std::chrono::seconds(2));
  }
}

// The bound is checked before each request goes out, not only while one is under way: on a kept
// connection libcurl writes the request as soon as it is handed the transfer.
TEST_F(HttpQueryTest, SendsNothingOnceTheWholeRequestBoundHasPassed) {
  static const struct {
    const char* name;
    bool warm;  // A connection kept from an earlier request.
  } kCases[] = {
      {"a new connection", false},
      {"a kept connection", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    HttpQuery query;
    query.Init(server_->BaseUrl(), HttpEnvironment());
    std::string body;
    if (c.warm) {
      ASSERT_TRUE(query.Get("v1/workspace/list", &body).ok());
    }
    server_->ClearRequests();
    Outcome outcome;
    const Status s = query.Get("v1/workspace/list", &body, kMaxBodyBytes, &outcome,
                               std::chrono::milliseconds(0));
    EXPECT_THAT(s.message(), HasSubstr("request not done within 0 s, redirects included"));
    EXPECT_FALSE(outcome.request_sent);
    EXPECT_TRUE(server_->Requests().empty());
  }
}

TEST(HttpQueryLimitsTest, TheDefaultBoundsAreTheDocumentedOnes) {
  using std::chrono::milliseconds;
  using std::chrono::minutes;
  using std::chrono::seconds;
  const Limits limits;
  static const struct {
    const char* name;
    milliseconds bound;
    milliseconds want;
  } kCases[] = {
      {"TCP connect", limits.connect, seconds(30)},
      {"TLS handshake", limits.tls_handshake, seconds(10)},
      {"silence", limits.stall, seconds(120)},
      {"low speed", limits.low_speed_time, seconds(120)},
      {"the workspace list", limits.list_request, minutes(30)},
      {"a record", catalog::RecordLimits().request, minutes(5)},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.bound, c.want) << c.name;
  }
  EXPECT_EQ(limits.max_header_bytes, 256u * 1024);
}

// A relay to `backend` that holds each connection's bytes for `hold` first: a TLS handshake that
// takes that long once the TCP connection stands.
class SlowHandshakeRelay {
 public:
  SlowHandshakeRelay(int backend, std::chrono::milliseconds hold)
      : socket_(testing::BindLoopback(/*listen=*/true)),
        thread_([this, backend, hold] { Relay(backend, hold); }) {}
  ~SlowHandshakeRelay() {
    stopping_ = true;
    thread_.join();
  }
  std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(socket_.port) + "/"; }

 private:
  void Relay(int backend, std::chrono::milliseconds hold) {
    pollfd accept_poll{socket_.fd.get(), POLLIN, 0};
    while (!stopping_ && ::poll(&accept_poll, 1, 100) <= 0) {
    }
    if (stopping_) return;
    File client(::accept4(socket_.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    std::this_thread::sleep_for(hold);
    File server(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(backend));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!client.is_open() ||
        ::connect(server.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      return;
    }
    pollfd both[2] = {{client.get(), POLLIN, 0}, {server.get(), POLLIN, 0}};
    char buffer[16384];
    while (!stopping_) {
      if (::poll(both, 2, 100) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if ((both[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t n = ::recv(both[i].fd, buffer, sizeof buffer, 0);
        if (n <= 0 || !testing::SendAll(both[1 - i].fd, std::string_view(buffer, n))) return;
      }
    }
  }

  testing::LoopbackSocket socket_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// libcurl bounds connecting as a whole: its bound must leave our handshake bound its time.
TEST_F(HttpQueryTlsTest, AHandshakeWithinItsBoundPassesTheConnectBound) {
  testing::ScopedEnv env;
  env.Set("SSL_CERT_FILE", certificates_->ca_file);
  SlowHandshakeRelay relay(server_->port(), std::chrono::milliseconds(700));
  HttpQuery query(Limits{.connect = std::chrono::milliseconds(300),
                         .tls_handshake = std::chrono::milliseconds(3000)});
  query.Init(relay.BaseUrl());
  std::string body;
  const Status s = query.Get("v1/workspace/list", &body);
  ASSERT_THAT(s, IsOk());
  EXPECT_EQ(body, ExampleWorkspaceList());
}

TEST(HttpQueryHandshakeTest, BoundsTheTlsHandshake) {
  testing::SilentListener silent;
  ASSERT_NE(silent.port(), 0);
  HttpQuery query(Limits{.tls_handshake = std::chrono::milliseconds(300)});
  query.Init("https://127.0.0.1:" + std::to_string(silent.port()) + "/");
  std::string body;
  const Status s = query.Get("v1/workspace/list", &body);
  EXPECT_FALSE(s.ok());
  EXPECT_THAT(s.message(), HasSubstr("TLS handshake not done within 300 ms"));
}

}  // namespace
}  // namespace plek::http
