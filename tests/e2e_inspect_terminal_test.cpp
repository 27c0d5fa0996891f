// plek-inspect at a terminal: while it loads, standard error on a pseudo-terminal shows how far
// the load is (components done of all, the one under way, the time), and the line is blanked
// before the diagnosis lines; on a pipe nothing of it appears.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/e2e_case.h"
#include "support/pty_run.h"
#include "support/status_matchers.h"

namespace plek::e2e {
namespace {

using plek::testing::IsOk;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kFrame[] = "\rplek-inspect: loading ";

class InspectTerminalTest : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    if (HasFatalFailure()) return;
    // The second computing answers late, so the line is drawn while it is under way; the
    // storage is missing, so a diagnosis line follows the load.
    catalog_server::Rule late;
    late.delay = 700ms;
    server().SetRule(kOcrPath, late);
    server().SetRule(kStorePath, testing::Json(R"({"error":"not found"})", 404));
  }
};

TEST_F(InspectTerminalTest, ShowsProgressOnATerminalAndBlanksItBeforeTheDiagnosis) {
  plek::testing::PtyRun run;
  const Status s = plek::testing::RunUnderPty(
      {.program = kInspect, .env = Env(), .cwd = wd(), .columns = 120}, kRunBound, &run);
  ASSERT_THAT(s, IsOk());
  ASSERT_TRUE(WIFEXITED(run.wait_status)) << plek::testing::DescribeWaitStatus(run.wait_status);
  EXPECT_EQ(WEXITSTATUS(run.wait_status), 0) << run.terminal;
  EXPECT_THAT(run.out, ::testing::StartsWith("{")) << "the document still goes to standard output";
  const std::string& t = run.terminal;

  EXPECT_THAT(t, ::testing::ContainsRegex("\rplek-inspect: loading 1 of 5 components, "
                                          "[0-9]+\\.[0-9] s, computing \"ocr\""))
      << t;
  // Redrawn while "ocr" is awaited, and no more than a few times a second.
  const size_t awaiting = [&] {
    size_t n = 0;
    for (size_t at = t.find("computing \"ocr\""); at != std::string::npos;
         at = t.find("computing \"ocr\"", at + 1)) {
      ++n;
    }
    return n;
  }();
  EXPECT_GE(awaiting, 2u) << t;
  EXPECT_LE(awaiting, 8u) << "redrawn too often while one request of 700 ms ran:\n" << t;

  // The last line is blanked, then the diagnosis comes on a line of its own.
  const size_t diagnosis = t.find("plek-inspect: storage \"store\"");
  ASSERT_NE(diagnosis, std::string::npos) << t;
  const size_t last_frame = t.rfind(kFrame);
  ASSERT_NE(last_frame, std::string::npos);
  EXPECT_LT(last_frame, diagnosis) << "a line drawn after the load";
  const std::string between = t.substr(last_frame + 1, diagnosis - last_frame - 1);
  EXPECT_THAT(between, ::testing::MatchesRegex("plek-inspect: loading [^\r\n]*\r +\r")) << t;
  EXPECT_THAT(t.substr(diagnosis), Not(HasSubstr("\r"))) << t;
}

TEST_F(InspectTerminalTest, DrawsNothingWhenStandardErrorIsNoTerminal) {
  auto run = RunToExit(Options(kInspect, Env()));
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(ExitCode(*run), 0) << run->Stderr();
  EXPECT_THAT(run->Stderr(), HasSubstr("plek-inspect: storage \"store\""));
  EXPECT_THAT(run->Stderr(), Not(HasSubstr("loading"))) << run->Stderr();
  EXPECT_THAT(run->Stderr(), Not(HasSubstr("\r"))) << run->Stderr();
}

}  // namespace
}  // namespace plek::e2e
