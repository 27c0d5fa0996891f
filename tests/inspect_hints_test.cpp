// The inspector's hints and its voice on standard error: hints worded from what real requests
// returned (against loopback servers of the test's own, with short bounds) and from the
// environment handed in; the prefix and the colour of each line.
#include "hints.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/file.h"
#include "catalog_server/catalog_server.h"
#include "http/http_query.h"
#include "support/catalog_test_server.h"
#include "support/loopback_socket.h"
#include "support/scripted_server.h"
#include "support/silent_listener.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "voice.h"

namespace plek::inspect {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr char kStopped[] =
    "the catalog stopped sending before its answer was whole: it is stuck or overloaded, or "
    "something between drops the connection's packets";
constexpr char kNoConnection[] =
    "no connection to the catalog could be made in time: check the host and port, and whether a "
    "firewall drops the packets";

// Gets the workspace list from `base` with `limits`, and the hints for how it failed.
std::vector<std::string> HintsOf(const std::string& base, http::Limits limits) {
  http::HttpQuery query(limits);
  query.Init(base, http::HttpEnvironment());
  std::string body;
  http::Outcome outcome;
  const Status s = query.Get("v1/workspace/list", &body, limits.max_body_bytes, &outcome);
  EXPECT_FALSE(s.ok());
  return ListFailureHints(base, outcome, http::HttpEnvironment());
}

// Gets the workspace list from `base` through the environment `env`, and the hints for how it
// failed.
std::vector<std::string> HintsWith(const std::string& base, const http::HttpEnvironment& env) {
  http::HttpQuery query;
  query.Init(base, env);
  std::string body;
  http::Outcome outcome;
  const Status s = query.Get("v1/workspace/list", &body, 1 << 20, &outcome);
  EXPECT_FALSE(s.ok());
  return ListFailureHints(base, outcome, env);
}

// libcurl refuses a certificate of an untrusted CA and one made out to another name with the same
// code: the hints tell the two apart, against catalogs of the test's own.
TEST(ListFailureHintsTest, AnUntrustedCertificateAndOneForAnotherName) {
  plek::testing::TempDir pki;
  plek::testing::TestCertificates ca;
  ASSERT_TRUE(plek::testing::MakeTestCertificates(pki.path(), &ca).ok());
  std::string other_cert, other_key;
  ASSERT_TRUE(plek::testing::SignServerCertificate(ca, "other", "DNS:other.example", &other_cert,
                                                   &other_key)
                  .ok());
  auto right =
      plek::testing::StartCatalogServer({.cert_file = ca.cert_file, .key_file = ca.key_file});
  auto other = plek::testing::StartCatalogServer({.cert_file = other_cert, .key_file = other_key});
  ASSERT_NE(right, nullptr);
  ASSERT_NE(other, nullptr);
  const std::string untrusted = "the catalog's certificate is not signed by a CA the client trusts";
  const std::string wrong_name =
      "the catalog's certificate is signed by a CA the client trusts, but made out to other names "
      "than the host asked for, ";
  const auto at = [](const std::string& host, int port) {
    return "https://" + host + ":" + std::to_string(port) + "/";
  };
  const struct {
    const char* name;
    std::string url;
    http::HttpEnvironment env;
    std::string hint_start;
  } kCases[] = {
      {"the CA is not trusted", right->BaseUrl(), {}, untrusted},
      {"the CA is not trusted, nor the name", at("127.0.0.1", other->port()), {}, untrusted},
      {"trusted, made out to another name, asked by address",
       at("127.0.0.1", other->port()),
       {{"SSL_CERT_FILE", ca.ca_file}},
       wrong_name + "\"127.0.0.1\""},
      {"trusted, made out to another name, asked by name",
       at("localhost", other->port()),
       {{"SSL_CERT_FILE", ca.ca_file}},
       wrong_name + "\"localhost\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto hints = HintsWith(c.url, c.env);
    ASSERT_EQ(hints.size(), 1u) << ::testing::PrintToString(hints);
    EXPECT_THAT(hints[0], ::testing::StartsWith(c.hint_start));
  }
  // Trusted and made out to the host: no failure to hint at.
  http::HttpQuery query;
  query.Init(right->BaseUrl(), http::HttpEnvironment{{"SSL_CERT_FILE", ca.ca_file}});
  std::string body;
  EXPECT_TRUE(query.Get("v1/workspace/list", &body).ok());
}

// A proxy that wants credentials answers the tunnel's CONNECT with 407: the hint says so, in place
// of asking whether the proxy is up, and never shows the password.
TEST(ListFailureHintsTest, AProxyThatWantsCredentials) {
  plek::testing::ScriptedServer proxy(plek::testing::ProxyWantsCredentials());
  ASSERT_NE(proxy.port(), 0);
  plek::testing::LoopbackSocket dead = plek::testing::BindLoopback(/*listen=*/false);
  ASSERT_NE(dead.port, 0);
  const std::string port = std::to_string(proxy.port());
  const struct {
    const char* name;
    std::string proxy;
    std::string want;
  } kCases[] = {
      {"no credentials", "http://127.0.0.1:" + port + "/",
       "the request went through the proxy \"http://127.0.0.1:" + port +
           "/\" from HTTPS_PROXY, which wants credentials (it answered 407): give the user and "
           "password in HTTPS_PROXY's URL, as in \"http://user:password@proxy:3128/\""},
      {"credentials it refused", "http://op:s3cret@127.0.0.1:" + port + "/",
       "the request went through the proxy \"http://op:***@127.0.0.1:" + port +
           "/\" from HTTPS_PROXY, which wants credentials (it answered 407): give the user and "
           "password in HTTPS_PROXY's URL, as in \"http://user:password@proxy:3128/\""},
      {"a proxy that is not there", "http://127.0.0.1:" + std::to_string(dead.port) + "/",
       "the request went through the proxy \"http://127.0.0.1:" + std::to_string(dead.port) +
           "/\" from HTTPS_PROXY: check that the proxy is up and reachable, or name the catalog's "
           "host in NO_PROXY"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(HintsWith("https://catalog.invalid/", {{"HTTPS_PROXY", c.proxy}}),
                ElementsAre(c.want));
  }
}

// A catalog that goes quiet, whichever bound ends the wait, gets one message; one that never
// completes the connection gets the other.
TEST(ListFailureHintsTest, OneMessageForEachKindOfStall) {
  auto catalog = plek::testing::StartCatalogServer({});
  ASSERT_NE(catalog, nullptr);
  catalog->SetRule("/v1/workspace/list", {.fault = catalog_server::Fault::kStall});
  {
    SCOPED_TRACE("no answer after the request: the silence bound");
    EXPECT_THAT(HintsOf(catalog->BaseUrl(), {.stall = 300ms}), ElementsAre(kStopped));
  }
  catalog->SetRule("/v1/workspace/list",
                   {.body = "0123456789", .fault = catalog_server::Fault::kStallBody, .cut_at = 5});
  {
    SCOPED_TRACE("silent halfway through the body: the silence bound");
    EXPECT_THAT(HintsOf(catalog->BaseUrl(), {.stall = 300ms}), ElementsAre(kStopped));
  }
  {
    SCOPED_TRACE("a body that drips: libcurl's low-speed bound");
    plek::testing::ScriptedServer drip([](int fd, const std::atomic<bool>& stopping) {
      if (!plek::testing::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")) return;
      for (int i = 0; i < 250 && !stopping && plek::testing::SendAll(fd, "x"); ++i) {
        std::this_thread::sleep_for(20ms);
      }
    });
    ASSERT_NE(drip.port(), 0);
    EXPECT_THAT(HintsOf(drip.BaseUrl(), {.stall = 5s, .low_speed_time = 1s}),
                ElementsAre(kStopped));
  }
  {
    SCOPED_TRACE("a TLS handshake that never ends: the handshake bound");
    plek::testing::SilentListener silent;
    ASSERT_NE(silent.port(), 0);
    EXPECT_THAT(HintsOf("https://127.0.0.1:" + std::to_string(silent.port()) + "/",
                        {.tls_handshake = 300ms}),
                ElementsAre(kNoConnection));
  }
}

// Through a proxy, a stall before the request went out may be the proxy's; one after it is the
// catalog's, or the proxy's as it relays, and the proxy is up. The catalog's host has a label
// longer than DNS allows: only the proxy, on this machine, is asked.
TEST(ListFailureHintsTest, OnlyAStallBeforeTheRequestPointsAtTheProxy) {
  const std::string base = "http://catalog-" + std::string(60, 'x') + ".example/";
  auto relaying = plek::testing::StartCatalogServer({});
  ASSERT_NE(relaying, nullptr);
  relaying->SetRule(base + "v1/workspace/list", {.fault = catalog_server::Fault::kStall});
  plek::testing::SilentListener silent;
  ASSERT_NE(silent.port(), 0);
  const std::string silent_proxy = "https://127.0.0.1:" + std::to_string(silent.port()) + "/";
  const struct {
    const char* name;
    std::string proxy;
    std::vector<std::string> want;
  } kCases[] = {
      {"the proxy relayed the request, and no answer came", relaying->BaseUrl(), {kStopped}},
      {"the proxy's TLS handshake never ended",
       silent_proxy,
       {"the request went through the proxy \"" + silent_proxy +
            "\" from HTTP_PROXY: check that the proxy is up and reachable, or name the catalog's "
            "host in NO_PROXY",
        kNoConnection}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const http::HttpEnvironment env{{"HTTP_PROXY", c.proxy}};
    // The proxy's handshake is libcurl's: its connect bound covers it.
    http::HttpQuery query({.connect = 300ms, .tls_handshake = 300ms, .stall = 300ms});
    query.Init(base, env);
    std::string body;
    http::Outcome outcome;
    EXPECT_FALSE(query.Get("v1/workspace/list", &body, 1 << 20, &outcome).ok());
    EXPECT_EQ(ListFailureHints(base, outcome, env), c.want);
  }
}

// What the client returns for a refused connection, which the supervisor's ERRNO comes from.
TEST(ListFailureHintsTest, ARefusedConnectionCarriesItsErrno) {
  plek::testing::LoopbackSocket dead = plek::testing::BindLoopback(/*listen=*/false);
  ASSERT_NE(dead.port, 0);
  http::HttpQuery query;
  query.Init("http://127.0.0.1:" + std::to_string(dead.port) + "/", http::HttpEnvironment());
  std::string body;
  http::Outcome outcome;
  ASSERT_FALSE(query.Get("v1/workspace/list", &body, 1 << 20, &outcome).ok());
  EXPECT_EQ(outcome.failure, http::FailureKind::kConnectRefused);
  EXPECT_EQ(outcome.os_errno, ECONNREFUSED);
  EXPECT_FALSE(outcome.request_sent);
}

// The proxy a hint names is the one the client chose for the request: those cases make a real
// request, through a proxy (or directly) to a port nobody listens on.
TEST(ListFailureHintsTest, ProxyCertificateAndTrailingSlash) {
  plek::testing::LoopbackSocket dead_socket = plek::testing::BindLoopback(/*listen=*/false);
  ASSERT_NE(dead_socket.port, 0);
  const std::string dead = "127.0.0.1:" + std::to_string(dead_socket.port);
  const std::optional<http::Outcome> requested;  // The outcome of a real request.
  // A label longer than DNS allows: a direct request to it fails without asking any resolver.
  const std::string unresolved = "catalog-" + std::string(60, 'x') + ".example";
  const http::Outcome untrusted{.failure = http::FailureKind::kCertificateUntrusted,
                                .proxy = "http://" + dead + "/",
                                .proxy_variable = "HTTP_PROXY"};
  const std::string via = "the request went through the proxy ";
  const std::string check =
      ": check that the proxy is up and reachable, or name the catalog's host in NO_PROXY";
  const struct {
    const char* name;
    std::string url;
    std::optional<http::Outcome> outcome;
    http::HttpEnvironment env;
    std::vector<std::string> want;
  } kCases[] = {
      {"through HTTP_PROXY, password hidden",
       "http://catalog.invalid/",
       requested,
       {{"HTTP_PROXY", "http://op:s3cret@" + dead + "/"}, {"http_proxy", "http://other:1/"}},
       {via + "\"http://op:***@" + dead + "/\" from HTTP_PROXY" + check}},
      {"through http_proxy when HTTP_PROXY is empty",
       "http://catalog.invalid/",
       requested,
       {{"HTTP_PROXY", ""}, {"http_proxy", "http://" + dead + ""}},
       {via + "\"http://" + dead + "\" from http_proxy" + check}},
      {"through HTTPS_PROXY for https",
       "https://catalog.invalid/",
       requested,
       {{"HTTP_PROXY", "http://plain:1/"}, {"HTTPS_PROXY", "http://" + dead + "/"}},
       {via + "\"http://" + dead + "/\" from HTTPS_PROXY" + check}},
      {"a proxy that a failure of another kind did not meet",
       "http://catalog.invalid/",
       untrusted,
       {{"HTTP_PROXY", "http://" + dead + "/"}},
       {"the catalog's certificate is not signed by a CA the client trusts: name a PEM file with "
        "that CA in SSL_CERT_FILE, or a hashed directory of CAs in SSL_CERT_DIR (SSL_CERT_FILE is "
        "unset, SSL_CERT_DIR is unset)"}},
      {"exempted by NO_PROXY",
       "http://api." + unresolved + "/",
       requested,
       {{"HTTP_PROXY", "http://" + dead + "/"}, {"NO_PROXY", "localhost, ." + unresolved}},
       {}},
      // A NO_PROXY name matches whole labels: the unresolved name is not a tail of this host's.
      {"not exempted by a name that only ends the host's",
       "http://bad" + unresolved + "/",
       requested,
       {{"HTTP_PROXY", "http://" + dead + "/"}, {"NO_PROXY", unresolved}},
       {via + "\"http://" + dead + "/\" from HTTP_PROXY" + check}},
      {"exempted by a parent domain written without its dot",
       "http://api." + unresolved + "/",
       requested,
       {{"HTTP_PROXY", "http://" + dead + "/"}, {"NO_PROXY", unresolved}},
       {}},
      {"this machine is never proxied",
       "http://" + dead + "/",
       requested,
       {{"HTTP_PROXY", "http://" + dead + "/"}},
       {}},
      {"a certificate with the roots named",
       "https://127.0.0.1:1/",
       untrusted,
       {{"SSL_CERT_FILE", "/etc/ssl/mine.pem"}},
       {"the catalog's certificate is not signed by a CA the client trusts: name a PEM file with "
        "that CA in SSL_CERT_FILE, or a hashed directory of CAs in SSL_CERT_DIR (SSL_CERT_FILE is "
        "\"/etc/ssl/mine.pem\", SSL_CERT_DIR is unset)"}},
      {"no trailing slash",
       "http://127.0.0.1:1",
       http::Outcome(),
       {},
       {"the catalog URL \"http://127.0.0.1:1\" does not end with \"/\": request paths are added "
        "to it as they are, as in \"http://127.0.0.1:1v1/workspace/list\"; write "
        "\"http://127.0.0.1:1/\""}},
      {"no trailing slash, and a password hidden",
       "http://op:s3cret@127.0.0.1:1",
       http::Outcome(),
       {},
       {"the catalog URL \"http://op:***@127.0.0.1:1\" does not end with \"/\": request paths are "
        "added to it as they are, as in \"http://op:***@127.0.0.1:1v1/workspace/list\"; write "
        "\"http://op:***@127.0.0.1:1/\""}},
      {"an empty URL has no slash to miss", "", http::Outcome(), {}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    http::Outcome outcome;
    if (c.outcome) {
      outcome = *c.outcome;
    } else {
      http::HttpQuery query({.connect = 2s});
      query.Init(c.url, c.env);
      std::string body;
      ASSERT_FALSE(query.Get("v1/workspace/list", &body, 1 << 20, &outcome).ok());
      ASSERT_TRUE(http::ConnectionFailed(outcome));
    }
    EXPECT_EQ(ListFailureHints(c.url, outcome, c.env), c.want);
  }
}

TEST(ListStatusHintsTest, AdviceByClassAndTheStartOfTheBody) {
  const struct {
    long status;
    const char* advice;
  } kAdvice[] = {
      {404, "check the catalog URL's path"},
      {401,
       "the catalog (or a proxy) refused the credentials, or got none: check the user and "
       "password"},
      {403,
       "the catalog (or a proxy) refused the credentials, or got none: check the user and "
       "password"},
      {407, "the proxy wants credentials: give the user and password in the proxy variable's URL"},
      {500, "the catalog failed on its own side: its log says why"},
      {503, "the catalog failed on its own side: its log says why"},
      {304, "a redirect that the client does not follow"},
      {418, "the catalog refused the request"},
  };
  for (const auto& c : kAdvice) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(ListStatusAdvice(c.status), c.advice);
  }
  EXPECT_THAT(ListStatusHints("http://h/", ""), ElementsAre("the answer had no body"));
  EXPECT_THAT(ListStatusHints("http://h/", "<h1>Oops\x1b[2J</h1>\n"),
              ElementsAre("the answer began: \"<h1>Oops\\x1b[2J</h1>\\n\""));
  EXPECT_THAT(ListStatusHints("http://h/api", "x"),
              ElementsAre(HasSubstr("does not end with \"/\""), "the answer began: \"x\""));
}

TEST(VoiceTest, PrefixAndTagColouredOnlyWhenAsked) {
  const struct {
    LineKind kind;
    bool colour;
    const char* want;
  } kCases[] = {
      {LineKind::kPlain, false, "plek-inspect: text\n"},
      {LineKind::kPlain, true, "plek-inspect: text\n"},
      {LineKind::kWarning, false, "plek-inspect: warning: text\n"},
      {LineKind::kWarning, true, "plek-inspect: \x1b[33mwarning:\x1b[0m text\n"},
      {LineKind::kHint, false, "plek-inspect: hint: text\n"},
      {LineKind::kHint, true, "plek-inspect: \x1b[36mhint:\x1b[0m text\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(Line(c.kind, "text", c.colour), c.want);
  }
}

TEST(VoiceTest, ColourOnATerminalUnlessNoColor) {
  File pipe_read, pipe_write;
  ASSERT_TRUE(File::Pipe(&pipe_read, &pipe_write).ok());
  const File master(::posix_openpt(O_RDWR | O_NOCTTY));
  ASSERT_TRUE(master.is_open());
  ASSERT_EQ(::grantpt(master.get()), 0);
  ASSERT_EQ(::unlockpt(master.get()), 0);
  const File terminal(::open(::ptsname(master.get()), O_RDWR | O_NOCTTY));
  ASSERT_TRUE(terminal.is_open());
  const struct {
    const char* name;
    int fd;
    const char* no_color;
    bool colour;
  } kCases[] = {
      {"terminal", terminal.get(), nullptr, true},
      {"terminal, NO_COLOR empty", terminal.get(), "", true},
      {"terminal, NO_COLOR set", terminal.get(), "1", false},
      {"pipe", pipe_write.get(), nullptr, false},
      {"closed", -1, nullptr, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ColourFor(c.fd, c.no_color), c.colour);
  }
}

}  // namespace
}  // namespace plek::inspect
