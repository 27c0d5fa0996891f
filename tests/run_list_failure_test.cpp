// How a failed workspace-list request is worded and which errno stands behind it, as both the
// inspector and the service's supervisor get them.
#include "run/list_failure.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>

namespace plek::run {
namespace {

TEST(ListFailureTest, CauseHidesThePasswordAndStaysOneLine) {
  EXPECT_EQ(ListFailureCause("http://op:s3cret@127.0.0.1:1/", Status::Error("refused")),
            "the workspace list request to http://op:***@127.0.0.1:1/ failed: refused");
  EXPECT_EQ(ListFailureCause("http://h/\n", Status::Error("a\nb")),
            "the workspace list request to http://h/\\n failed: a\\nb");
}

TEST(ListFailureTest, ErrnoFromTheSystemOrFromABound) {
  const struct {
    const char* name;
    http::Outcome outcome;
    int want;
  } kCases[] = {
      {"refused", {.curl_code = CURLE_COULDNT_CONNECT, .os_errno = ECONNREFUSED}, ECONNREFUSED},
      {"libcurl's bound", {.curl_code = CURLE_OPERATION_TIMEDOUT}, ETIMEDOUT},
      {"one of ours", {.curl_code = CURLE_ABORTED_BY_CALLBACK, .request_sent = true}, ETIMEDOUT},
      {"a certificate", {.curl_code = CURLE_PEER_FAILED_VERIFICATION}, 0},
      {"before any transfer", {}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ListFailureErrno(c.outcome), c.want);
  }
}

}  // namespace
}  // namespace plek::run
