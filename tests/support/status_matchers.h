// IsOk(): a gMock matcher for an outcome that has ok(), such as Status or json::DecodeStatus.
// On failure it prints what the outcome says (its message(), or its ToString() when it has no
// message), so a test needs no `<< s.message()` of its own:
//
//   ASSERT_THAT(Process::Start(options, &process), IsOk());
//   EXPECT_THAT(status, IsOk()) << "case " << c.name;
//
// Also teaches gtest to print a Status, so that the failure shows no raw bytes.
//
// No state; any thread.
#pragma once

#include <gmock/gmock.h>

#include <ostream>

#include "base/status.h"

namespace plek {

// gtest's printer for a Status (found by argument-dependent lookup).
inline void PrintTo(const Status& s, std::ostream* os) { *os << (s.ok() ? "ok" : "a failure"); }

namespace testing {

class IsOkMatcher {
 public:
  using is_gtest_matcher = void;

  template <typename Outcome>
  bool MatchAndExplain(const Outcome& outcome, std::ostream* os) const {
    if (outcome.ok()) return true;
    if (os != nullptr) {
      if constexpr (requires { outcome.message(); }) {
        *os << "that says: " << outcome.message();
      } else {
        *os << "that says: " << outcome.ToString();
      }
    }
    return false;
  }
  void DescribeTo(std::ostream* os) const { *os << "is ok"; }
  void DescribeNegationTo(std::ostream* os) const { *os << "is not ok"; }
};

// Matches an ok outcome.
inline IsOkMatcher IsOk() { return IsOkMatcher(); }

}  // namespace testing
}  // namespace plek
