// IsOk(): it accepts an ok outcome, refuses a failed one, and its failure says what the outcome
// says, so the tests that dropped their `<< s.message()` lose nothing.
#include "support/status_matchers.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "base/status.h"
#include "json/decode.h"

namespace plek::testing {
namespace {

using Outcome = std::variant<Status, json::DecodeStatus>;

json::DecodeStatus Mismatch() {
  json::DecodeStatus d;
  d.code = json::DecodeStatus::Code::kMismatch;
  d.path = "cpu.cores";
  d.expected = "a whole number";
  return d;
}

TEST(IsOkTest, AcceptsOkAndExplainsAFailureByItsText) {
  struct Case {
    const char* name;
    Outcome outcome;
    bool ok;
    std::string explained;  // What the explanation holds on a failure.
  };
  const std::vector<Case> cases = {
      {"ok status", Status(), true, ""},
      {"failed status", Status::Error("the disk is full"), false, "the disk is full"},
      {"failed status, no text", Status::Error(""), false, "that says: "},
      {"ok decode", json::DecodeStatus(), true, ""},
      {"failed decode", Mismatch(), false, "type mismatch at cpu.cores"},
  };
  for (const auto& c : cases) {
    ::testing::StringMatchResultListener listener;
    const bool matched = std::visit(
        [&](const auto& o) { return ::testing::ExplainMatchResult(IsOk(), o, &listener); },
        c.outcome);
    EXPECT_EQ(matched, c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(listener.str(), "") << c.name;
    } else {
      EXPECT_THAT(listener.str(), ::testing::HasSubstr(c.explained)) << c.name;
    }
  }
}

TEST(IsOkTest, NegatedMatchesOnlyAFailure) {
  EXPECT_THAT(Status::Error("gone"), ::testing::Not(IsOk()));
  EXPECT_FALSE(::testing::Matches(::testing::Not(IsOk()))(Status()));
}

// The whole failure as a test sees it: the assertion fails, names the expression, and prints the
// status's message and no raw bytes of the object.
TEST(IsOkTest, AFailedAssertionPrintsTheMessage) {
  EXPECT_NONFATAL_FAILURE(EXPECT_THAT(Status::Error("no route to 127.0.0.1:9"), IsOk()),
                          "that says: no route to 127.0.0.1:9");
  EXPECT_FATAL_FAILURE(ASSERT_THAT(Status::Error("no route to 127.0.0.1:9"), IsOk()),
                       "Expected: is ok");
  EXPECT_NONFATAL_FAILURE(EXPECT_THAT(Mismatch(), IsOk()), "type mismatch at cpu.cores");

  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    EXPECT_THAT(Status::Error("the disk is full"), IsOk()) << "while writing";
  }
  ASSERT_EQ(failures.size(), 1);
  const std::string text = failures.GetTestPartResult(0).message();
  EXPECT_THAT(text, ::testing::HasSubstr("the disk is full")) << text;
  EXPECT_THAT(text, ::testing::HasSubstr("while writing")) << text;
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("-byte object"))) << text;
}

}  // namespace
}  // namespace plek::testing
