// TransferLoop against the project's catalog server over loopback: the watch is asked by the times
// it names and can end a transfer, and the loop runs the next transfer on the same connection.
#include "http/transfer_loop.h"

#include <gtest/gtest.h>

#include <string>

#include "http/curl_handle.h"
#include "http/global_init.h"
#include "support/catalog_test_server.h"

namespace plek::http {
namespace {

using catalog_server::Fault;
using catalog_server::Rule;
using Clock = TransferLoop::Clock;

struct Watched {
  int calls = 0;
  Clock::time_point end_at = Clock::time_point::max();  // Ends the transfer from then on.
  std::chrono::milliseconds every{0};                   // 0: no time of its own.
};

bool Watch(void* user, Clock::time_point now, Clock::time_point* next) {
  auto* w = static_cast<Watched*>(user);
  ++w->calls;
  if (now >= w->end_at) return false;
  if (w->every.count() > 0) *next = now + w->every;
  return true;
}

size_t Keep(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

class TransferLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(GlobalInit().ok());
    server_ = testing::StartCatalogServer();
    ASSERT_NE(server_, nullptr);
    ASSERT_TRUE(loop_.Init().ok());
    easy_.reset(curl_easy_init());
    ASSERT_NE(easy_, nullptr);
    ASSERT_EQ(curl_easy_setopt(easy_.get(), CURLOPT_WRITEFUNCTION, &Keep), CURLE_OK);
    ASSERT_EQ(curl_easy_setopt(easy_.get(), CURLOPT_WRITEDATA, &body_), CURLE_OK);
  }

  CURLcode Fetch(const std::string& path, Watched* watched) {
    body_.clear();
    const std::string url = server_->BaseUrl() + path;
    EXPECT_EQ(curl_easy_setopt(easy_.get(), CURLOPT_URL, url.c_str()), CURLE_OK);
    std::string failure;
    const CURLcode code = loop_.Run(easy_.get(), &Watch, watched, &failure);
    EXPECT_EQ(failure, "");
    return code;
  }

  std::unique_ptr<catalog_server::CatalogServer> server_;
  TransferLoop loop_;
  CurlEasy easy_;
  std::string body_;
};

TEST_F(TransferLoopTest, RunsTransfersBackToBackOnOneConnection) {
  server_->SetRule("/a", testing::Json(R"({"a":1})"));
  server_->SetRule("/b", testing::Json(R"({"b":2})"));
  for (const char* path : {"a", "b", "a"}) {
    SCOPED_TRACE(path);
    Watched watched;
    ASSERT_EQ(Fetch(path, &watched), CURLE_OK);
    EXPECT_EQ(body_, std::string(path) == "b" ? R"({"b":2})" : R"({"a":1})");
  }
  const auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].connection, requests[0].connection);
}

TEST_F(TransferLoopTest, AsksTheWatchAgainWhenItSaysAndLetsItEndTheTransfer) {
  Rule stall;
  stall.fault = Fault::kStall;
  server_->SetRule("/stall", stall);
  server_->SetRule("/ok", testing::Json("{}"));
  // libcurl itself acts a few times in that while; the watch asks every 20 ms and ends the
  // transfer after 500.
  Watched watched;
  watched.every = std::chrono::milliseconds(20);
  watched.end_at = Clock::now() + std::chrono::milliseconds(500);
  EXPECT_EQ(Fetch("stall", &watched), CURLE_ABORTED_BY_CALLBACK);
  EXPECT_GE(watched.calls, 10);

  // The loop is free again, and the ended transfer's connection is not taken for a good one.
  Watched next;
  ASSERT_EQ(Fetch("ok", &next), CURLE_OK);
  EXPECT_EQ(body_, "{}");
}

TEST(TransferLoopInitTest, RunBeforeInitFails) {
  ASSERT_TRUE(GlobalInit().ok());
  TransferLoop loop;
  CurlEasy easy(curl_easy_init());
  ASSERT_NE(easy, nullptr);
  Watched watched;
  std::string failure;
  EXPECT_EQ(loop.Run(easy.get(), &Watch, &watched, &failure), CURLE_FAILED_INIT);
  EXPECT_EQ(watched.calls, 0);
}

}  // namespace
}  // namespace plek::http
