// The one end-to-end case that waits out the client's real silence bound: the service against a
// workspace list that never comes ends with the fatal line about two minutes later. Labelled slow:
// the ordinary suite leaves it out (ctest -LE slow), scripts/test.sh runs it once (ctest -L slow).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "http/limits.h"
#include "support/e2e_case.h"

namespace plek::e2e {
namespace {

TEST_F(E2eTest, AListAnswerThatNeverComesEndsTheServiceAtTheRealStallBound) {
  server().SetRule(kListPath, {.fault = catalog_server::Fault::kStall});
  const auto started = std::chrono::steady_clock::now();
  auto run = RunToExit(Options(kScheduler, Env({"NO_COLOR=1"})), kStallRunBound);
  ASSERT_NE(run, nullptr);
  ExpectFatalExit(*run);
  // Not before the bound: a shorter one would end a catalog that is merely slow.
  EXPECT_GE(std::chrono::steady_clock::now() - started, http::kStallTimeout);
}

}  // namespace
}  // namespace plek::e2e
