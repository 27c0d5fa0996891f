// The query client over TLS against the catalog server and nghttpd over loopback: the roots it
// trusts, the name it checks, Referer across schemes, HTTP/2 read as HTTP/1.1 is, and the head
// that libcurl refuses over HTTP/2.
#include "http/http_query.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "json/decode.h"
#include "support/file_text.h"
#include "support/graph_scoped.h"
#include "support/http2_server.h"
#include "support/http_query_fixture.h"
#include "support/status_matchers.h"
#include "support/temp_dir.h"

namespace plek::http {
namespace {

using catalog_server::RecordedRequest;
using catalog_server::Redirect;
using plek::testing::IsOk;
using testing::Answer;
using testing::ExampleWorkspaceList;
using ::testing::HasSubstr;
using testing::HttpQueryTlsTest;
using testing::kCatalogDir;

// The server's certificate comes from the test's own CA, which the system's roots do not include.
// It is accepted once either variable names that CA, as a bundle file or as a directory.
TEST_F(HttpQueryTlsTest, TrustsOnlyTheConfiguredRoots) {
  static const struct {
    const char* name;
    const char* variable;  // nullptr: the system's roots only.
    bool ok;
  } kCases[] = {
      {"system roots", nullptr, false},
      {"SSL_CERT_FILE", "SSL_CERT_FILE", true},
      {"SSL_CERT_DIR", "SSL_CERT_DIR", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Created anew in each pass and in place through both Init and Get, because this form of Init
    // is given no environment and the variables have to come from the process.
    testing::ScopedEnv env;
    if (c.variable != nullptr) {
      env.Set(c.variable, std::string(c.variable) == "SSL_CERT_FILE" ? certificates_->ca_file
                                                                     : certificates_->ca_dir);
    }
    HttpQuery query;
    query.Init(server_->BaseUrl());
    std::string body;
    const Status s = query.Get("v1/workspace/list", &body);
    if (c.ok) {
      ASSERT_THAT(s, IsOk());
      EXPECT_EQ(body, ExampleWorkspaceList());
    } else {
      EXPECT_FALSE(s.ok());
      // The word ties the failure to certificate checking; a refused connection would fail Get as
      // well, but for the wrong reason.
      EXPECT_THAT(s.message(), HasSubstr("certificate"));
      EXPECT_EQ(body, "");
    }
  }
}

TEST_F(HttpQueryTlsTest, RefusesRootsThatAreNotAFileAndADirectory) {
  // Opening a FIFO for reading blocks until a writer appears, and none ever does here. The client
  // therefore has to look at the file type before it opens the path, or this test would hang.
  const std::string fifo = dir_->File("roots.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string missing = dir_->File("no-such-roots.pem");
  static const struct {
    const char* name;
    const char* variable;
    std::string path;
    const char* want;
  } kCases[] = {
      {"bundle that is a FIFO", "SSL_CERT_FILE", fifo, "is not a regular file"},
      {"bundle that is a directory", "SSL_CERT_FILE", certificates_->ca_dir,
       "is not a regular file"},
      {"bundle that is missing", "SSL_CERT_FILE", missing, "No such file"},
      {"directory that is a file", "SSL_CERT_DIR", certificates_->ca_file, "is not a directory"},
      {"directory that is a FIFO", "SSL_CERT_DIR", fifo, "is not a directory"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    HttpQuery query;
    // The variable is handed to Init directly, so the process environment need not be changed for
    // these cases.
    query.Init(server_->BaseUrl(), HttpEnvironment{{c.variable, c.path}});
    std::string body;
    const Status s = query.Get("v1/workspace/list", &body);
    EXPECT_FALSE(s.ok());
    // The message has to name both the variable and the quoted path, so that a user can tell which
    // setting to correct.
    EXPECT_THAT(s.message(), HasSubstr(std::string(c.variable) + " \"" + c.path + "\""));
    EXPECT_THAT(s.message(), HasSubstr(c.want));
    // The roots are checked before the server is asked for anything.
    EXPECT_TRUE(server_->Requests().empty());

    // Plain http reads no roots, so it does not care.
    auto plain = testing::StartCatalogServer({.data_dir = kCatalogDir});
    ASSERT_NE(plain, nullptr);
    // The same client is pointed at a plain http server while the bad setting stays in force, so
    // the earlier failure must not stick to it either.
    query.Init(plain->BaseUrl(), HttpEnvironment{{c.variable, c.path}});
    const Status http = query.Get("v1/workspace/list", &body);
    EXPECT_THAT(http, IsOk());
  }
}

// Two exchanges cover three kinds of hop: http to https, https to https, and https to http. The
// Referer is expected on the first two and has to be absent on the last, where it would show an
// https URL in clear text.
TEST_F(HttpQueryTlsTest, SendsNoRefererFromHttpsToHttp) {
  testing::ScopedEnv env({{"SSL_CERT_FILE", certificates_->ca_file}});
  auto plain = testing::StartCatalogServer({.data_dir = kCatalogDir});
  ASSERT_NE(plain, nullptr);
  server_->SetRule("/to-http", Redirect(plain->BaseUrl() + "v1/workspace/list"));
  server_->SetRule("/to-https", Redirect(server_->BaseUrl() + "v1/workspace/list"));
  // The first exchange starts here: /up on the plain server leads to /to-https on the secure one,
  // which leads to the workspace list on that same server.
  plain->SetRule("/up", Redirect(server_->BaseUrl() + "to-https"));

  HttpQuery query;
  query.Init(plain->BaseUrl());
  std::string body;
  ASSERT_TRUE(query.Get("up", &body).ok());  // http -> https -> https
  query.Init(server_->BaseUrl());
  ASSERT_TRUE(query.Get("to-http", &body).ok());  // https -> http
  EXPECT_EQ(body, ExampleWorkspaceList());

  const std::vector<RecordedRequest> secure = server_->Requests();
  // Two of these requests belong to the first exchange, /to-https and the list. The third is
  // /to-http, asked for directly by the second exchange.
  ASSERT_EQ(secure.size(), 3u);
  EXPECT_EQ(secure[0].Header("Referer"), plain->BaseUrl() + "up");
  EXPECT_EQ(secure[1].Header("Referer"), server_->BaseUrl() + "to-https");
  const std::vector<RecordedRequest> requests = plain->Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Entry 0 is /up; entry 1 is the list as reached from https.
  EXPECT_FALSE(requests[1].Header("Referer").has_value());
}

TEST_F(HttpQueryTlsTest, ChecksTheNameInTheServerCertificate) {
  static const struct {
    const char* name;
    const char* alt_names;  // The certificate's; its CA is trusted.
    const char* host;       // Asked for.
    bool ok;
  } kCases[] = {
      {"the IP address", "IP:127.0.0.1", "127.0.0.1", true},
      {"the host name", "DNS:localhost", "localhost", true},
      {"another name, asked by IP", "DNS:other.example", "127.0.0.1", false},
      {"another name, asked by name", "DNS:other.example", "localhost", false},
      {"the name where the IP is asked", "DNS:localhost", "127.0.0.1", false},
      {"another IP address", "IP:127.0.0.2", "127.0.0.1", false},
      {"a wildcard that does not cover the name", "DNS:*.localhost", "localhost", false},
  };
  // Numbers the certificates named-1, named-2 and so on, so that each case gets a name of its own.
  int serial = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string cert;
    std::string key;
    const Status made = testing::SignServerCertificate(
        *certificates_, "named-" + std::to_string(++serial), c.alt_names, &cert, &key);
    ASSERT_THAT(made, IsOk());
    auto server =
        testing::StartCatalogServer({.data_dir = kCatalogDir, .cert_file = cert, .key_file = key});
    ASSERT_NE(server, nullptr);
    HttpQuery query;
    query.Init(std::string("https://") + c.host + ":" + std::to_string(server->port()) + "/",
               HttpEnvironment{{"SSL_CERT_FILE", certificates_->ca_file}});
    std::string body;
    const Status s = query.Get("v1/workspace/list", &body);
    if (c.ok) {
      ASSERT_THAT(s, IsOk());
      EXPECT_EQ(body, ExampleWorkspaceList());
    } else {
      EXPECT_FALSE(s.ok());
      EXPECT_THAT(s.message(), HasSubstr("certificate"));
      // The handshake fails before any HTTP is spoken, so the server has recorded no request.
      EXPECT_TRUE(server->Requests().empty());
    }
  }
}

// libcurl 7.88 takes at most 128 KiB of header fields over HTTP/2, below our own head bound, and
// says so as a failed nghttp2 callback.
TEST_F(HttpQueryTlsTest, AnHttp2HeadPastLibcurlsBoundFailsInOurWords) {
  // The two sizes lie on either side of 128 KiB, which is 131072 bytes: 100000 fits and 200000
  // does not.
  static const struct {
    const char* name;
    size_t head_bytes;
    bool ok;
  } kCases[] = {
      {"within libcurl's bound", 100000, true},
      {"past libcurl's bound, within ours", 200000, false},
  };
  // Holds both servers until the test ends, since the rounds below go back to each of them.
  std::vector<std::unique_ptr<testing::Http2Server>> servers;
  for (const auto& c : kCases) {
    std::unique_ptr<testing::Http2Server> server;
    const Status s = testing::Http2Server::StartLargeHead(c.head_bytes, certificates_->cert_file,
                                                          certificates_->key_file, &server);
    ASSERT_THAT(s, IsOk());
    servers.push_back(std::move(server));
  }
  HttpQuery query;
  // Each case twice, so that each follows the other on the same client.
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < std::size(kCases); ++i) {
      const auto& c = kCases[i];
      SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
      // Changes the base but keeps the client, so the order is success, failure, success, failure.
      // A refused head must not spoil the next answer, and an earlier success must not hide the
      // next refusal.
      query.Init(servers[i]->BaseUrl(), {{"SSL_CERT_FILE", certificates_->ca_file}});
      std::string body;
      Outcome outcome;
      const Status s = query.Get("v1/computing/big", &body, kMaxBodyBytes, &outcome);
      EXPECT_EQ(s.ok(), c.ok) << s.message();
      if (c.ok) {
        EXPECT_EQ(body, "ok");
        // Confirms that HTTP/2 was really negotiated; over HTTP/1.1 this limit would not be put to
        // the test.
        EXPECT_EQ(outcome.version, HttpVersion::k2);
      } else {
        // The expected text states the limit and the protocol in place of libcurl's report of a
        // failed callback.
        EXPECT_THAT(s.message(), HasSubstr("answer head refused over HTTP/2: libcurl takes at "
                                           "most 131072 bytes of header fields there"));
        EXPECT_EQ(body, "");
      }
    }
  }
}

// The same catalog from nghttpd, speaking HTTP/2, and from the catalog server, speaking HTTP/1.1,
// both over TLS with one trusted CA.
class HttpQueryHttp2Test : public HttpQueryTlsTest {
 protected:
  void SetUp() override {
    HttpQueryTlsTest::SetUp();
    // A fatal assertion inside the base SetUp returns from that function alone, so the failure has
    // to be checked here before its members are used.
    ASSERT_FALSE(HasFatalFailure());
    const std::string docs = htdocs_.File("docs");
    std::filesystem::create_directories(docs + "/v1/workspace");
    // The copy is called "list", without an extension, because nghttpd serves files by name and
    // the client asks for v1/workspace/list.
    std::filesystem::copy_file(std::string(kCatalogDir) + "/workspace_list.json",
                               docs + "/v1/workspace/list");
    for (const char* kind : {"computing", "datacenter", "data", "storage"}) {
      std::filesystem::create_directories(docs + "/v1/" + kind);
      for (const auto& entry :
           std::filesystem::directory_iterator(std::string(kCatalogDir) + "/" + kind)) {
        // stem() drops the extension, so each record is served under its bare id, the way the
        // client asks for it.
        std::filesystem::copy_file(entry.path(),
                                   docs + "/v1/" + kind + "/" + entry.path().stem().string());
      }
    }
    std::filesystem::create_directories(docs + "/v1/moved");
    // nghttpd answers the path with the final slash from index.html, which makes this text the end
    // of the redirect from /v1/moved.
    plek::testing::WriteFile(docs + "/v1/moved/index.html", "moved here");
    const Status s =
        testing::Http2Server::Start(docs, certificates_->cert_file, certificates_->key_file, &h2_);
    ASSERT_THAT(s, IsOk());
    // nghttpd answers a directory with a 301 to the same path and a slash.
    server_->SetRule("/v1/moved", Redirect(server_->BaseUrl() + "v1/moved/", 301));
    // The text matches index.html above, since the tests compare the bodies from the two servers.
    server_->SetRule("/v1/moved/", Answer(200, "moved here"));
  }

  // Passed to Init so that a client accepts both servers, whose certificate is the same file,
  // without touching the process environment.
  HttpEnvironment Trusting() const { return {{"SSL_CERT_FILE", certificates_->ca_file}}; }

  // Declared before h2_ and therefore destroyed after it, so the server goes away while the
  // directory it serves still exists.
  testing::TempDir htdocs_;
  std::unique_ptr<testing::Http2Server> h2_;
};

TEST_F(HttpQueryHttp2Test, NegotiatesHttp2AndReadsWhatHttp1Reads) {
  static const struct {
    const char* path;
    int redirects;
  } kCases[] = {
      {"v1/workspace/list", 0},
      {"v1/computing/6153a0c1e4b0a7d2f1c3e901", 0},
      {"v1/datacenter/6153a0c1e4b0a7d2f1c3ea01", 0},
      {"v1/data/6153a0c1e4b0a7d2f1c3eb01", 0},
      {"v1/storage/6153a0c1e4b0a7d2f1c3ec01", 0},
      {"v1/moved", 1},
  };
  // One client for each server, kept for the whole table, so the later paths run on clients that
  // have already done transfers.
  HttpQuery h2;
  h2.Init(h2_->BaseUrl(), Trusting());
  HttpQuery h1;
  h1.Init(server_->BaseUrl(), Trusting());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    std::string body2;
    Outcome outcome2;
    const Status s2 = h2.Get(c.path, &body2, kMaxBodyBytes, &outcome2);
    ASSERT_THAT(s2, IsOk());
    std::string body1;
    Outcome outcome1;
    const Status s1 = h1.Get(c.path, &body1, kMaxBodyBytes, &outcome1);
    ASSERT_THAT(s1, IsOk());
    // The versions are checked first because equal bodies would mean little if both clients had
    // spoken the same protocol.
    EXPECT_EQ(outcome2.version, HttpVersion::k2);
    EXPECT_EQ(outcome1.version, HttpVersion::k1_1);
    EXPECT_EQ(body2, body1);
    // Two empty bodies would also be equal, so the comparison above needs this check beside it.
    EXPECT_FALSE(body2.empty());
    EXPECT_EQ(outcome2.status, 200);
    EXPECT_EQ(outcome2.redirects, c.redirects);
    EXPECT_EQ(outcome1.redirects, c.redirects);
  }
}

TEST_F(HttpQueryHttp2Test, SendsItsHeadersAndCookiesOverHttp2) {
  HttpQuery query;
  query.Init(h2_->BaseUrl(), Trusting());
  Url base;
  ASSERT_TRUE(ParseUrl(h2_->BaseUrl(), &base).ok());
  // The cookies are put into the jar directly, as nghttpd is used here as a plain file server and
  // has no rule to set any. The parsed base supplies the host they belong to, and both paths, /
  // and /v1, cover the two requests that follow.
  query.jar->SetCookies(base, {"session=abc; Path=/", "theme=dark; Path=/v1"});
  std::string body;
  Outcome outcome;
  const Status s = query.Get("v1/moved", &body, kMaxBodyBytes, &outcome);
  ASSERT_THAT(s, IsOk());
  EXPECT_EQ(outcome.version, HttpVersion::k2);
  EXPECT_EQ(body, "moved here");
  const std::string authority = "127.0.0.1:" + std::to_string(h2_->port());
  // The log is compared as one text, so the order of the fields counts too. The cookie with the
  // longer path, theme under /v1, comes first, and the two requests differ in the final slash and
  // in the Referer, which the redirected one alone carries.
  EXPECT_EQ(h2_->RequestLog(2),
            ":method: GET\n:path: /v1/moved\n:scheme: https\n:authority: " + authority +
                "\nuser-agent: plek-scheduler/" PLEK_VERSION
                "\naccept-encoding: gzip\ncookie: theme=dark; session=abc\n\n"
                ":method: GET\n:path: /v1/moved/\n:scheme: https\n:authority: " +
                authority +
                "\nuser-agent: plek-scheduler/" PLEK_VERSION
                "\naccept-encoding: gzip\ncookie: theme=dark; session=abc\nreferer: " +
                h2_->BaseUrl() + "v1/moved\n\n");
  EXPECT_EQ(query.Cookies,
            (std::map<std::string, std::string>{{"session", "abc"}, {"theme", "dark"}}));
}

// The whole load of the sample workflow, as the service does it, over each protocol.
TEST_F(HttpQueryHttp2Test, LoadsTheSampleWorkflowAsOverHttp1) {
  // GetGraphList is given just a base URL, so the CA has to reach its client through the process
  // environment.
  testing::ScopedEnv env({{"SSL_CERT_FILE", certificates_->ca_file}});
  auto load = [](const std::string& base) {
    testing::TempDir wd;
    // Each load works in its own empty directory, so files left by one cannot feed the other. The
    // guard is declared after wd and is destroyed before it, so the old working directory is
    // restored first.
    graph::testing::ScopedChdir in(wd.path());
    graph::Graph g;
    graph::WorkspaceList list;
    const Status listed = g.GetGraphList(base, &list);
    EXPECT_THAT(listed, IsOk());
    (void)g.LoadFrom(list["test-alpr"]);
    // Turns the loaded graph into one text, with a line for each record and a last line for the
    // links, so that two loads can be compared as strings.
    std::string printed;
    for (const auto& r : g.Computings) printed += json::Encode(r) + "\n";
    for (const auto& r : g.Datacenters) printed += json::Encode(r) + "\n";
    for (const auto& r : g.Datas) printed += json::Encode(r) + "\n";
    for (const auto& r : g.Storages) printed += json::Encode(r) + "\n";
    // Links may be null, which counts as 0 links.
    printed += std::to_string(g.Links ? g.Links->size() : 0) + " links\n";
    return printed;
  };
  const std::string over_h2 = load(h2_->BaseUrl());
  const std::string over_h1 = load(server_->BaseUrl());
  EXPECT_EQ(over_h2, over_h1);
  // Two loads that both came back empty would be equal as well, so this check and the next one
  // make sure that real records arrived.
  EXPECT_THAT(over_h1, HasSubstr("\"ID\":\"ocr\""));
  // Five records and the links line make six.
  EXPECT_EQ(std::count(over_h1.begin(), over_h1.end(), '\n'), 6);
}

}  // namespace
}  // namespace plek::http
