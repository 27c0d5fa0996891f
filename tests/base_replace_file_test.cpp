// ReplaceFile and RemoveFileIfPresent on real directories: the target is the old file or the new
// one, never a part, and nothing else is left in the directory whatever step failed.
#include "base/replace_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_text.h"
#include "support/status_matchers.h"
#include "support/temp_dir.h"

namespace plek {
namespace {

using plek::testing::Entries;
using plek::testing::IsOk;
using plek::testing::ReadFile;
using plek::testing::WriteFile;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Builds the name the tests expect ReplaceFile to try on a given attempt, counted from 0. In
// process 812, attempt 0 for "m.yaml" gives ".m.yaml.812-0.tmp". The process id makes the name
// hold only for the process that calls ReplaceFile.
std::string TemporaryName(const std::string& name, int attempt) {
  return "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
}

// lstat reports a link itself rather than its target. The mask 07777 drops the file type bits, so
// the result compares directly with an octal permission value.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(ReplaceFileTest, ReplacesWholeOrLeavesTheOldFile) {
  const struct {
    const char* name;
    // Prepares the directory; "m.yaml" holds "old" unless the case says otherwise.
    std::function<void(const std::string& dir)> prepare;
    bool ok;
    const char* error;                 // A part of the message when it fails.
    // Compared position by position, so the names stand in the order Entries gives them: '.' sorts
    // before 'm', which puts temporary names first.
    std::vector<std::string> entries;  // The directory's names afterwards.
  } kCases[] = {
      {"a new file",
       [](const std::string& dir) { std::filesystem::remove(dir + "m.yaml"); },
       true,
       "",
       {"m.yaml"}},
      {"over a longer file",
       [](const std::string& dir) { WriteFile(dir + "m.yaml", std::string(100000, 'x')); },
       true,
       "",
       {"m.yaml"}},
      {"the first temporary name taken by another",
       [](const std::string& dir) { WriteFile(dir + TemporaryName("m.yaml", 0), "theirs"); },
       true,
       "",
       {TemporaryName("m.yaml", 0), "m.yaml"}},
      {"every temporary name taken",
       [](const std::string& dir) {
         // Takes every attempt from 0 up, so ReplaceFile has no free name left and must report the
         // clash while the old file stays.
         for (int i = 0; i < kMaxTemporaryNames; ++i)
           WriteFile(dir + TemporaryName("m.yaml", i), "t");
       },
       false, "File exists",
       [] {
         std::vector<std::string> names;
         for (int i = 0; i < kMaxTemporaryNames; ++i) names.push_back(TemporaryName("m.yaml", i));
         names.push_back("m.yaml");
         // Text order differs from attempt order once numbers reach two digits: "-10.tmp" comes
         // before "-2.tmp".
         std::sort(names.begin(), names.end());
         return names;
       }()},
      {"a directory in the target's place",
       [](const std::string& dir) {
         std::filesystem::remove(dir + "m.yaml");
         std::filesystem::create_directory(dir + "m.yaml");
       },
       false,
       "Is a directory",
       {"m.yaml"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::TempDir tmp;
    const std::string dir = tmp.path() + "/";
    WriteFile(dir + "m.yaml", "old");
    c.prepare(dir);
    // Taken after the preparation and before the call, so the comparison is with what the case
    // left there.
    const bool was_file = std::filesystem::is_regular_file(dir + "m.yaml");
    const std::string before = was_file ? ReadFile(dir + "m.yaml").value_or("") : "";
    const Status s = ReplaceFile(dir, "m.yaml", "kind: Workflow\n", 0640);
    EXPECT_EQ(s.ok(), c.ok) << s.message();
    if (c.ok) {
      EXPECT_EQ(ReadFile(dir + "m.yaml"), "kind: Workflow\n");
    } else {
      EXPECT_THAT(s.message(), HasSubstr(c.error));
      EXPECT_THAT(s.message(), HasSubstr(dir)) << "names the path";
      if (was_file) {
        EXPECT_EQ(ReadFile(dir + "m.yaml"), before);
      }
    }
    // Checked on success and on failure: a temporary file left behind would show as one name too
    // many.
    EXPECT_THAT(Entries(tmp.path()), ElementsAreArray(c.entries));
  }
}

TEST(ReplaceFileTest, TheNewFileHasTheGivenModeUnderTheUmask) {
  testing::TempDir tmp;
  const std::string dir = tmp.path() + "/";
  WriteFile(dir + "m.yaml", "old");
  // Mode 0604 differs from both the requested 0666 and the expected 0640, so a mode carried over
  // from the old file would show.
  ASSERT_EQ(::chmod((dir + "m.yaml").c_str(), 0604), 0);
  // The umask belongs to the whole process, so it is put back before an assertion can leave the
  // test. Here 0666 & ~027 is 0640.
  const mode_t old_mask = ::umask(027);
  const Status s = ReplaceFile(dir, "m.yaml", "new", 0666);
  ::umask(old_mask);
  ASSERT_THAT(s, IsOk());
  EXPECT_EQ(ModeOf(dir + "m.yaml"), 0640u);
}

// A write that fails part way (here the file size limit, as a full disk would) leaves the old file
// and no temporary one. Run in a child, so that the limit touches nothing else.
TEST(ReplaceFileTest, AFailedWriteLeavesTheOldFile) {
  testing::TempDir tmp;
  const std::string dir = tmp.path() + "/";
  WriteFile(dir + "m.yaml", "old");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the child.
    // The data is 1 MiB against 4096 bytes, so at most its beginning can be written.
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The child hands its result over as an exit code and leaves through _exit, which skips the
    // destructor of tmp; the directory must stay for the parent to inspect.
    const Status s = ReplaceFile(dir, "m.yaml", std::string(1 << 20, 'y'), 0640);
    ::_exit(s.ok() ? 0 : s.message().find("write ") == 0 ? 1 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "0: the write passed the limit; 2: another step failed";
  EXPECT_EQ(ReadFile(dir + "m.yaml"), "old");
  EXPECT_THAT(Entries(tmp.path()), ElementsAreArray({"m.yaml"}));
}

TEST(RemoveFileIfPresentTest, RemovesAFileAndNothingElse) {
  testing::TempDir tmp;
  const std::string dir = tmp.path() + "/";
  WriteFile(dir + "f", "x");
  std::filesystem::create_directory(dir + "d");
  EXPECT_TRUE(RemoveFileIfPresent(dir + "f").ok());
  EXPECT_FALSE(std::filesystem::exists(dir + "f"));
  EXPECT_TRUE(RemoveFileIfPresent(dir + "absent").ok()) << "nothing there is no failure";
  // The directory is empty, so a removal that accepted directories would succeed here.
  const Status s = RemoveFileIfPresent(dir + "d");
  EXPECT_FALSE(s.ok());
  EXPECT_THAT(s.message(), HasSubstr("remove " + dir + "d: "));
  EXPECT_TRUE(std::filesystem::is_directory(dir + "d"));
}

}  // namespace
}  // namespace plek
