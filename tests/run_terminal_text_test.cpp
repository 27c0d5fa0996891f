// Catalog text on a terminal: control bytes become visible escapes, everything else stays.
#include "run/terminal_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace plek::run {
namespace {

using std::string_literals::operator""s;

TEST(EscapeControlBytes, ControlsBecomeEscapesAndTheRestStays) {
  static const struct {
    const char* name;
    std::string in;
    std::string want;
  } kCases[] = {
      {"plain", "test-alpr", "test-alpr"},
      {"empty", "", ""},
      {"line break", "a\nb", "a\\nb"},
      {"carriage return", "a\rb", "a\\rb"},
      {"tab", "a\tb", "a\\tb"},
      {"escape sequence", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
      {"clear screen", "\x1b[2J", "\\x1b[2J"},
      {"nul", "a\0b"s, "a\\x00b"},
      {"unit separator", "\x1f", "\\x1f"},
      {"delete", "\x7f", "\\x7f"},
      {"space and tilde stay", " ~", " ~"},
      {"backslash stays", "a\\nb", "a\\nb"},
      {"utf-8 stays", "caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
      {"C1 CSI in utf-8",
       "\xc2\x9b"
       "2J",
       "\\u009b2J"},
      {"first and last C1", "\xc2\x80\xc2\x9f", "\\u0080\\u009f"},
      {"no-break space is no control", "\xc2\xa0", "\xc2\xa0"},
      {"lone lead byte at the end", "a\xc2", "a\xc2"},
      {"malformed bytes stay", "\xff\xfe", "\xff\xfe"},
      {"line separator",
       "a\xe2\x80\xa8"
       "b",
       "a\\u2028b"},
      {"paragraph separator",
       "a\xe2\x80\xa9"
       "b",
       "a\\u2029b"},
      {"right-to-left override",
       "\xe2\x80\xae"
       "fdp.exe",
       "\\u202efdp.exe"},
      {"first embedding", "\xe2\x80\xaa", "\\u202a"},
      {"pop directional formatting", "\xe2\x80\xac", "\\u202c"},
      {"isolates", "\xe2\x81\xa6\xe2\x81\xa9", "\\u2066\\u2069"},
      {"direction marks", "\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\u200e\\u200f\\u061c"},
      {"neighbours stay", "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xe2\x80\x8d",
       "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xe2\x80\x8d"},
      {"cut after its lead bytes", "a\xe2\x80", "a\xe2\x80"},
      {"lead byte before another sequence", "\xe2\xe2\x80\xae", "\xe2\\u202e"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapeControlBytes(c.in), c.want);
  }
}

// $JOURNAL_STREAM names the journal's stream by device and inode, in decimal; only an exact match
// with the descriptor counts.
TEST(IsJournalStream, MatchesTheDeviceAndInodeOfTheDescriptor) {
  char path[] = "/tmp/plek-journal-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  const std::string dev = std::to_string(static_cast<unsigned long>(st.st_dev));
  const std::string ino = std::to_string(static_cast<unsigned long>(st.st_ino));
  const std::string other_ino = std::to_string(static_cast<unsigned long>(st.st_ino) + 1);
  static const struct {
    const char* name;
    std::string value;
    bool journal;
  } kCases[] = {
      {"device and inode", dev + ":" + ino, true},
      {"another inode", dev + ":" + other_ino, false},
      {"another device", "9" + dev + ":" + ino, false},
      {"inode alone", ino, false},
      {"empty", "", false},
      {"no inode", dev + ":", false},
      {"a third part", dev + ":" + ino + ":1", false},
      {"space before", " " + dev + ":" + ino, false},
      {"sign", "+" + dev + ":" + ino, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsJournalStream(fd, c.value.c_str()), c.journal);
    EXPECT_EQ(NeedsEscapes(fd, c.value.c_str()), c.journal) << "a plain file is no terminal";
  }
  EXPECT_FALSE(IsJournalStream(fd, nullptr));
  ::close(fd);
  EXPECT_FALSE(IsJournalStream(fd, (dev + ":" + ino).c_str())) << "a closed descriptor";
}

}  // namespace
}  // namespace plek::run
