// The catalog query client against a name lookup that never answers: the request ends at its
// connect bound, without waiting for the lookup.
//
// This binary's getaddrinfo stands in for the C library's, which libcurl's resolver thread calls:
// for one name it hangs until the test lets it go.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "http/http_query.h"

namespace {

constexpr char kHangingName[] = "hanging-lookup.test";

std::mutex hang_mutex;
std::condition_variable hang_released;
bool release_hang = false;
std::atomic<bool> hang_returned{false};

// Lets the hanging lookup return, and waits until it did.
void ReleaseHang() {
  {
    std::lock_guard<std::mutex> lock(hang_mutex);
    release_hang = true;
  }
  hang_released.notify_all();
  for (int i = 0; i < 500 && !hang_returned; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res) {
  using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
  if (node == nullptr || std::strcmp(node, kHangingName) != 0) {
    return real(node, service, hints, res);
  }
  {
    // A guard only: the test lets it go long before.
    std::unique_lock<std::mutex> lock(hang_mutex);
    hang_released.wait_for(lock, std::chrono::seconds(60), [] { return release_hang; });
  }
  hang_returned = true;
  return EAI_AGAIN;
}

namespace plek::http {
namespace {

TEST(HttpNameLookupTest, ALookupThatNeverAnswersEndsAtTheConnectBound) {
  HttpQuery query(Limits{.connect = std::chrono::milliseconds(300)});
  query.Init(std::string("http://") + kHangingName + ":1/", HttpEnvironment());
  std::string body;
  const Status s = query.Get("v1/workspace/list", &body);
  // The Get came back while the lookup still hangs.
  EXPECT_FALSE(hang_returned);
  EXPECT_FALSE(s.ok());
  EXPECT_THAT(s.message(), ::testing::HasSubstr("no TCP connection within 300 ms"));
  ReleaseHang();
  EXPECT_TRUE(hang_returned);
}

}  // namespace
}  // namespace plek::http
