// Every program's --version, as a user reads it: the GNU form with the copyright and the licence,
// under the name the program is installed as.

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/status_matchers.h"

namespace plek {
namespace {

using plek::testing::IsOk;

std::string GnuVersion(const std::string& name) {
  return name + " " PLEK_VERSION
                "\n"
                "Copyright (C) 2026 The plek-scheduler authors.\n"
                "License Apache-2.0: Apache License, Version 2.0 "
                "<https://www.apache.org/licenses/LICENSE-2.0>.\n"
                "This is free software: you are free to change and redistribute it.\n"
                "There is NO WARRANTY, to the extent permitted by law.\n";
}

TEST(VersionTest, EveryProgramPrintsTheGnuForm) {
  static const struct {
    const char* binary;  // As built.
    const char* name;    // As installed, and as the text names it.
  } kCases[] = {
      {"plek-inspect", "plek-inspect"},
      {"catalog-server", "plek-catalog-server"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.binary);
    std::unique_ptr<testing::Process> process;
    const Status started = testing::Process::Start(
        {.program = std::string(PLEK_BINARY_DIR "/") + c.binary, .args = {"--version"}}, &process);
    ASSERT_THAT(started, IsOk());
    ASSERT_TRUE(process->WaitForExit(std::chrono::seconds(30)));
    EXPECT_EQ(testing::ExitCode(*process), 0)
        << testing::DescribeWaitStatus(process->wait_status());
    EXPECT_EQ(process->Stdout(), GnuVersion(c.name));
    EXPECT_EQ(process->Stderr(), "");
  }
}

}  // namespace
}  // namespace plek
