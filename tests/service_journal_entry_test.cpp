// The journal entry that carries the cause of a fatal start: the fields it is made of, and what a
// socket of the test's own receives when libsystemd sends them, read back as the journal reads
// them.
#include "service/journal_entry.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/datagram_listener.h"
#include "support/journal_fields.h"
#include "support/journal_namespace.h"
#include "support/temp_dir.h"

namespace plek::service {
namespace {

using namespace std::chrono_literals;
using plek::testing::DatagramListener;
using plek::testing::JournalFields;
using plek::testing::kNoJournalNamespace;
using plek::testing::RunWithJournalDir;
using plek::testing::TempDir;

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs AsPairs(const std::vector<JournalField>& fields) {
  Pairs out;
  for (const JournalField& f : fields) out.emplace_back(f.name, f.value);
  return out;
}

TEST(JournalEntryTest, TheFatalCauseHasItsFieldsInOrder) {
  const struct {
    const char* name;
    int err;
    Pairs want;
  } kCases[] = {
      {"with the errno",
       111,
       {{"MESSAGE", "down"},
        {"PRIORITY", "3"},
        {"SYSLOG_IDENTIFIER", "plek-scheduler"},
        {"ERRNO", "111"},
        {"PLEK_CATALOG_URL", "http://op:***@127.0.0.1:1/"}}},
      {"no errno known: no ERRNO field",
       0,
       {{"MESSAGE", "down"},
        {"PRIORITY", "3"},
        {"SYSLOG_IDENTIFIER", "plek-scheduler"},
        {"PLEK_CATALOG_URL", "http://op:***@127.0.0.1:1/"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AsPairs(FatalCauseEntry("down", c.err, "http://op:***@127.0.0.1:1/")), c.want);
  }
}

// libsystemd sends to the journal's fixed socket: each send runs in a child whose socket
// directory is the test's.
class JournalSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace of its own";
    ASSERT_FALSE(dir_.path().empty());
  }

  // SendJournalEntry's result in the child: 0 ok, 1 failed.
  int SendInChild(const std::vector<JournalField>& fields) {
    return RunWithJournalDir(dir_.path(),
                             [&fields] { return SendJournalEntry(fields).ok() ? 0 : 1; });
  }

  TempDir dir_;
};

TEST_F(JournalSendTest, TheFieldsReachTheJournalsSocketWhole) {
  DatagramListener journal(dir_.File("socket"));
  ASSERT_TRUE(journal.ok());
  // Past the largest datagram the sender's buffer allows even when libsystemd forces it (8 MiB,
  // doubled by the kernel): only a memory file carries it.
  const std::string huge_cause(24 << 20, 'x');
  const struct {
    const char* name;
    std::string cause;
    int err;
    bool in_memory_file;
  } kCases[] = {
      {"refused, with its errno",
       "the workspace list request to http://op:***@127.0.0.1:1/ failed: refused", 111, false},
      {"a line break: the length form", "bad\ncause\n", 0, false},
      {"larger than any datagram", huge_cause, 0, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto fields = FatalCauseEntry(c.cause, c.err, "http://op:***@127.0.0.1:1/");
    const int sent = SendInChild(fields);
    if (sent == kNoJournalNamespace) GTEST_SKIP() << "no mount namespace";
    ASSERT_EQ(sent, 0) << "the send failed";
    const auto datagram = journal.Receive(10s);
    ASSERT_TRUE(datagram.has_value());
    EXPECT_EQ(journal.last_passed_descriptor(), c.in_memory_file);
    std::map<std::string, std::string> want;
    for (const JournalField& f : fields) want[f.name] = f.value;
    EXPECT_TRUE(JournalFields(*datagram) == want)
        << "received " << datagram->substr(0, 300) << (datagram->size() > 300 ? "..." : "");
  }
}

TEST_F(JournalSendTest, NoJournalIsNoFailureAndADeadOneIs) {
  const auto fields = FatalCauseEntry("down", 0, "");
  // Nothing at the socket's path: libsystemd sends nothing and the service carries on.
  int sent = SendInChild(fields);
  if (sent == kNoJournalNamespace) GTEST_SKIP() << "no mount namespace";
  EXPECT_EQ(sent, 0) << "no journal";

  // A socket that nobody reads any more, as a journal that went away leaves it.
  const std::string path = dir_.File("socket");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  EXPECT_EQ(SendInChild(fields), 1) << "a dead journal";
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace plek::service
