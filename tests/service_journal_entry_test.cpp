// The journal entry that carries the cause of a fatal start: its datagram, byte for byte, and the
// fields a socket of the test's own receives, read back as the journal reads them.
#include "service/journal_entry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "support/datagram_listener.h"
#include "support/journal_fields.h"
#include "support/status_matchers.h"
#include "support/temp_dir.h"

namespace plek::service {
namespace {

using plek::testing::IsOk;
using namespace std::chrono_literals;
using plek::testing::DatagramListener;
using plek::testing::JournalFields;
using plek::testing::TempDir;

TEST(JournalEntryTest, EncodesPlainAndMultiLineValues) {
  const struct {
    const char* name;
    std::vector<JournalField> fields;
    std::string want;
  } kCases[] = {
      {"plain", {{"MESSAGE", "down"}, {"PRIORITY", "3"}}, "MESSAGE=down\nPRIORITY=3\n"},
      {"empty value", {{"PLEK_CATALOG_URL", ""}}, "PLEK_CATALOG_URL=\n"},
      {"a line break: length first, little-endian",
       {{"MESSAGE", "a\nb"}},
       std::string("MESSAGE\n\x03\0\0\0\0\0\0\0a\nb\n", 20)},
      {"an equals sign in the value stays plain", {{"MESSAGE", "x=y"}}, "MESSAGE=x=y\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeJournalEntry(c.fields), c.want);
  }
}

TEST(JournalEntryTest, TheFatalCauseReachesASocketWithItsFields) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  DatagramListener journal(dir.File("journal"));
  ASSERT_TRUE(journal.ok());
  const std::string long_cause(3000, 'x');
  const struct {
    const char* name;
    std::string cause;
    int err;
    std::map<std::string, std::string> want;
  } kCases[] = {
      {"refused, with its errno",
       "the workspace list request to http://op:***@127.0.0.1:1/ failed: refused",
       111,
       {{"MESSAGE", "the workspace list request to http://op:***@127.0.0.1:1/ failed: refused"},
        {"PRIORITY", "3"},
        {"SYSLOG_IDENTIFIER", "plek-scheduler"},
        {"ERRNO", "111"},
        {"PLEK_CATALOG_URL", "http://op:***@127.0.0.1:1/"}}},
      {"no errno known",
       "bad\ncause",
       0,
       {{"MESSAGE", "bad\ncause"},
        {"PRIORITY", "3"},
        {"SYSLOG_IDENTIFIER", "plek-scheduler"},
        {"PLEK_CATALOG_URL", "http://op:***@127.0.0.1:1/"}}},
      {"a long cause, whole",
       long_cause,
       0,
       {{"MESSAGE", long_cause},
        {"PRIORITY", "3"},
        {"SYSLOG_IDENTIFIER", "plek-scheduler"},
        {"PLEK_CATALOG_URL", "http://op:***@127.0.0.1:1/"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Status s = SendJournalEntry(
        journal.name(), FatalCauseEntry(c.cause, c.err, "http://op:***@127.0.0.1:1/"));
    ASSERT_THAT(s, IsOk());
    const auto datagram = journal.Receive(10s);
    ASSERT_TRUE(datagram.has_value());
    EXPECT_EQ(JournalFields(*datagram), c.want);
  }
  // Nobody listening: the send fails and says so, for a caller that would care.
  EXPECT_FALSE(SendJournalEntry(dir.File("none"), FatalCauseEntry("x", 0, "")).ok());
}

}  // namespace
}  // namespace plek::service
