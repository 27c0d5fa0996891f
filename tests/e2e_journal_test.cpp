// plek-scheduler under the journal: the cause of a fatal start reaches it as an entry of its own,
// and the lines on standard output and error stay as they are.
//
// The service sends to the journal's fixed socket, so each run takes place in a mount namespace
// of its own where that socket's directory is the test's: this needs root (or CAP_SYS_ADMIN) and
// util-linux's unshare, and the test is skipped without them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "support/datagram_listener.h"
#include "support/e2e_case.h"
#include "support/journal_fields.h"

namespace plek::e2e {
namespace {

using plek::testing::DatagramListener;
using plek::testing::JournalFields;
using plek::testing::TempDir;

constexpr char kUnshare[] = "/usr/bin/unshare";
// The wrapper's exit status when the namespace could not be set up.
constexpr int kNoNamespace = 97;

// Runs the service with the journal's socket directory bound to `journal_dir`, and
// JOURNAL_STREAM naming the descriptor `stream` ("1", "2"; "" for unset, "x" for a stream that is
// none of the service's).
class JournalTest : public E2eTest {
 protected:
  // The URL comes from the local file: the shell drops a variable whose name holds "-".
  std::unique_ptr<Process> RunUnderJournal(const std::string& journal_dir, const std::string& url,
                                           const std::string& stream) {
    std::filesystem::create_directories(File("conf"));
    std::ofstream(File("conf/local_scheduler.json")) << R"({"plek-catalog": ")" << url << "\"}";
    const std::string script =
        "mount -t tmpfs tmpfs /run && mkdir -p /run/systemd/journal && "
        "mount --bind \"$1\" /run/systemd/journal || exit " +
        std::to_string(kNoNamespace) +
        "\n"
        "case $2 in\n"
        "  '') exec \"$0\" ;;\n"
        "  x) JOURNAL_STREAM=1:1 exec \"$0\" ;;\n"
        "  *) JOURNAL_STREAM=$(stat -L -c %d:%i /proc/$$/fd/$2) exec \"$0\" ;;\n"
        "esac\n";
    auto options = Options(kUnshare, Env({"NO_COLOR=1", "PATH=/usr/sbin:/usr/bin:/sbin:/bin"}));
    options.args = {"--mount", "/bin/sh", "-c", script, kScheduler, journal_dir, stream};
    return RunToExit(options);
  }
};

// Both loggers' time stamps replaced, so that two runs can be compared.
std::string WithoutTimes(const std::string& text) {
  static const std::regex kTimes(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)|\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3})");
  return std::regex_replace(text, kTimes, "<time>");
}

TEST_F(JournalTest, TheFatalCauseIsAnEntryOfItsOwn) {
  if (::geteuid() != 0 || ::access(kUnshare, X_OK) != 0) {
    GTEST_SKIP() << "needs root and " << kUnshare << " for a mount namespace of its own";
  }
  DeadPort dead;
  ASSERT_NE(dead.port(), 0);
  const std::string port = std::to_string(dead.port());
  const std::string url = "http://op:s3cret@127.0.0.1:" + port + "/";
  const std::string shown = "http://op:***@127.0.0.1:" + port + "/";
  TempDir journal_dir;
  ASSERT_FALSE(journal_dir.path().empty());
  DatagramListener journal(journal_dir.File("socket"));
  ASSERT_TRUE(journal.ok());

  auto plain = RunUnderJournal(journal_dir.path(), url, "");
  ASSERT_NE(plain, nullptr);
  if (ExitCode(*plain) == kNoNamespace) GTEST_SKIP() << "no mount namespace: " << plain->Stderr();
  ASSERT_EQ(ExitCode(*plain), 1) << plain->Stderr();
  EXPECT_EQ(journal.Receive(0ms), std::nullopt) << "an entry without the journal";

  // A URL so long that the cause passes what a datagram holds by default (the kernel's
  // wmem_default, 208 KiB).
  const std::string long_path(300 << 10, 'p');
  const struct {
    const char* name;
    std::string stream;
    std::string path;
    bool entry;
  } kCases[] = {
      {"standard output is the journal's stream", "1", "", true},
      {"standard error is the journal's stream", "2", "", true},
      {"a stream that is neither", "x", "", false},
      {"a cause past a default datagram, whole", "2", long_path, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto run = RunUnderJournal(journal_dir.path(), url + c.path, c.stream);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(ExitCode(*run), 1) << run->Stderr().substr(0, 500);
    if (c.path.empty()) {
      EXPECT_EQ(WithoutTimes(run->Stdout()), WithoutTimes(plain->Stdout()));
      EXPECT_EQ(run->Stderr(), plain->Stderr());
    }
    // Sent before the exit that RunUnderJournal waited for: queued already, if at all.
    const auto datagram = journal.Receive(0ms);
    ASSERT_EQ(datagram.has_value(), c.entry);
    if (!datagram) continue;
    EXPECT_EQ(datagram->find("s3cret"), std::string::npos);
    auto fields = JournalFields(*datagram);
    EXPECT_THAT(fields["MESSAGE"], ::testing::StartsWith("the workspace list request to " + shown +
                                                         c.path + " failed: "));
    fields.erase("MESSAGE");
    EXPECT_EQ(fields, (std::map<std::string, std::string>{
                          {"PRIORITY", "3"},
                          {"SYSLOG_IDENTIFIER", "plek-scheduler"},
                          {"ERRNO", std::to_string(ECONNREFUSED)},
                          {"PLEK_CATALOG_URL", shown + c.path},
                      }));
  }
}

}  // namespace
}  // namespace plek::e2e
