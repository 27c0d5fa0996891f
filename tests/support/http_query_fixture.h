// The set-up that the query client's tests share: the sample catalog served by the project's
// catalog server over loopback, the same over TLS with a CA of the test's own, and the small
// helpers that their cases write answers and read requests with.
//
// Header only: the paths come from the test binary's own PLEK_SOURCE_DIR. The fixtures clear the
// machine's proxy and TLS variables for the test's lifetime.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog_server/catalog_files.h"
#include "catalog_server/catalog_server.h"
#include "catalog_test_server.h"
#include "http/http_query.h"
#include "scoped_env.h"
#include "status_matchers.h"
#include "temp_dir.h"
#include "test_certificates.h"

namespace plek::testing {

inline constexpr char kCatalogDir[] = PLEK_SOURCE_DIR "/examples/catalog";

// The sample catalog's workspace list as the server sends it.
inline std::string ExampleWorkspaceList() {
  std::string text;
  EXPECT_TRUE(
      catalog_server::ReadWholeFile(std::string(kCatalogDir) + "/workspace_list.json", &text));
  return text;
}

// `text` as one gzip member.
inline std::string Gzip(std::string_view text) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The header names of `request`, lower case and sorted.
inline std::vector<std::string> LowerNames(const catalog_server::RecordedRequest& request) {
  std::vector<std::string> names;
  for (std::string name : request.HeaderNames()) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The environment of the machine must not steer these tests.
inline std::vector<std::pair<std::string, std::optional<std::string>>> CleanEnvironment() {
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                           "all_proxy", "NO_PROXY", "no_proxy", "SSL_CERT_FILE", "SSL_CERT_DIR"}) {
    env.emplace_back(name, std::nullopt);
  }
  return env;
}

// A catalog server on the sample catalog and a client set up on its base URL.
class HttpQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = StartCatalogServer({.data_dir = kCatalogDir});
    ASSERT_NE(server_, nullptr);
    query_.Init(server_->BaseUrl());
  }

  // The server's base URL + `path`.
  std::string Url(const std::string& path) const { return server_->BaseUrl() + path; }

  // The last request the server received; fails the test when there was none.
  catalog_server::RecordedRequest LastRequest() const {
    const std::vector<catalog_server::RecordedRequest> requests = server_->Requests();
    EXPECT_FALSE(requests.empty());
    return requests.empty() ? catalog_server::RecordedRequest() : requests.back();
  }

  ScopedEnv env_{CleanEnvironment()};
  std::unique_ptr<catalog_server::CatalogServer> server_;
  http::HttpQuery query_;  // After the server: closes its connections first.
};

// The sample catalog over https, with a certificate signed by a CA that the suite makes once;
// no client: each case says which roots it trusts.
class HttpQueryTlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    certificates_ = new TestCertificates();
    const Status s = MakeTestCertificates(dir_->path(), certificates_);
    ASSERT_THAT(s, IsOk());
  }
  static void TearDownTestSuite() {
    delete certificates_;
    delete dir_;
  }

  void SetUp() override {
    ASSERT_FALSE(certificates_->cert_file.empty());
    server_ = StartCatalogServer({.data_dir = kCatalogDir,
                                  .cert_file = certificates_->cert_file,
                                  .key_file = certificates_->key_file});
    ASSERT_NE(server_, nullptr);
  }

  static inline TempDir* dir_ = nullptr;
  static inline TestCertificates* certificates_ = nullptr;
  ScopedEnv env_{CleanEnvironment()};
  std::unique_ptr<catalog_server::CatalogServer> server_;
};

}  // namespace plek::testing
