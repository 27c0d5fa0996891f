// The diagram file: its mode, its bytes and its failures.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "graph/diagram_file.h"
#include "support/file_text.h"
#include "support/graph_scoped.h"
#include "support/status_matchers.h"
#include "support/temp_dir.h"

namespace plek::graph {
namespace {

using plek::testing::IsOk;
using std::string_literals::operator""s;

// Googletest makes a new fixture object for each test, so a file one test leaves under `dir_` is
// not what the next one starts from.
class DiagramFileTest : public ::testing::Test {
 protected:
  plek::testing::TempDir dir_;
};

TEST_F(DiagramFileTest, NewFileModeFollowsTheUmask) {
  static const struct {
    mode_t mask;
    // Permission bits after creation: 0660 with the mask's bits cleared. 0660 & ~027 is 0640, and
    // 0006 changes nothing because no bits for others are asked for in the first place.
    int want;
  } kCases[] = {{0, 0660}, {022, 0640}, {027, 0640}, {077, 0600}, {0006, 0660}, {0220, 0440}};
  for (const auto& c : kCases) {
    char trace[32];
    std::snprintf(trace, sizeof trace, "umask %04o", static_cast<unsigned>(c.mask));
    SCOPED_TRACE(trace);
    // The mask is part of the name, so each case creates its file. A shared name would keep the
    // mode of the first case, since the umask counts at creation alone.
    const std::string path = dir_.File("graph-" + std::to_string(c.mask) + ".xml");
    {
      // The umask belongs to the whole process, so it is changed just for the write. Under 0220
      // the new file is 0440 and the write still succeeds: a file's mode does not restrict the
      // open that creates it.
      testing::ScopedUmask mask(c.mask);
      ASSERT_TRUE(WriteDiagramFile(path, "<a/>").ok());
    }
    EXPECT_EQ(plek::testing::ModeOf(path), c.want);
    EXPECT_EQ(plek::testing::ReadFile(path), "<a/>");
  }
}

TEST_F(DiagramFileTest, ExistingFileIsTruncatedAndKeepsItsMode) {
  const std::string path = dir_.File(kDiagramFileName);
  // Much longer than "short", so without truncation 9995 bytes of x would remain behind it.
  plek::testing::WriteFile(path, std::string(10000, 'x'));
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  // With no mask a newly created file would get 0660; finding 0600 afterwards shows that the old
  // file was reused.
  testing::ScopedUmask mask(0);
  ASSERT_TRUE(WriteDiagramFile(path, "short").ok());
  EXPECT_EQ(plek::testing::ReadFile(path), "short");
  EXPECT_EQ(plek::testing::ModeOf(path), 0600);

  ASSERT_TRUE(WriteDiagramFile(path, "").ok());
  EXPECT_EQ(plek::testing::ReadFile(path), "");
  EXPECT_EQ(plek::testing::ModeOf(path), 0600);
}

TEST_F(DiagramFileTest, BytesAreWrittenExactly) {
  static const struct {
    const char* name;
    // A std::string, since one case begins with a NUL and would have length 0 as a C string. Its
    // literal needs the s suffix to keep the bytes after that NUL.
    std::string bytes;
  } kCases[] = {
      {"empty", ""},
      {"no final newline added", "<mxGraphModel>"},
      {"line ends kept", "a\r\nb\n"},
      {"nul and high bytes", "\0\xff\xfe<\x80"s},
      {"large", std::string(3 << 20, 'g') + "end"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.File(kDiagramFileName);
    ASSERT_TRUE(WriteDiagramFile(path, c.bytes).ok());
    EXPECT_EQ(plek::testing::ReadFile(path), c.bytes);
  }
}

TEST_F(DiagramFileTest, FailuresAreReported) {
  static const struct {
    const char* name;
    // Taken relative to the temporary directory, so "." is that directory itself, which cannot be
    // opened for writing.
    std::string path;
  } kCases[] = {
      {"a directory of that name", "."},
      {"missing parent", "no-such-dir/graph.xml"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Status s = WriteDiagramFile(dir_.File(c.path), "x");
    EXPECT_FALSE(s.ok());
    EXPECT_FALSE(s.message().empty());
  }
}

TEST_F(DiagramFileTest, ASymbolicLinkIsFollowedAndItsTargetKeepsItsMode) {
  const std::string target = dir_.File("target.xml");
  plek::testing::WriteFile(target, "old content");
  // 0604 has a read bit for others, which creation from 0660 can never give, so a replaced target
  // would show.
  ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
  const std::string link = dir_.File(kDiagramFileName);
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  ASSERT_TRUE(WriteDiagramFile(link, "<new/>").ok());
  EXPECT_EQ(plek::testing::ReadFile(target), "<new/>");
  EXPECT_EQ(plek::testing::ModeOf(target), 0604);
  // lstat describes the link itself where stat would follow it; a write that renamed a new file
  // over the link would fail here.
  struct stat st;
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A FIFO without a reader fails the write at once instead of holding the load at its open.
TEST_F(DiagramFileTest, AFifoWithoutAReaderFailsWithoutBlocking) {
  const std::string fifo = dir_.File(kDiagramFileName);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto write = std::async(std::launch::async, [&] { return WriteDiagramFile(fifo, "<x/>"); });
  // Only a guard against hanging the suite: a blocked open is released by opening a reader.
  if (write.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    // A non-blocking open for reading returns at once and frees a writer stuck in its open. It
    // must come before the wait, and before leaving the test, because the future's destructor also
    // waits for the writer.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    write.wait();
    if (reader >= 0) ::close(reader);
    FAIL() << "the open of a FIFO without a reader blocked";
  }
  const Status s = write.get();
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find(fifo), std::string::npos) << s.message();
}

TEST_F(DiagramFileTest, AFifoWithAReaderGetsTheWholeDiagram) {
  const std::string fifo = dir_.File(kDiagramFileName);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The read end has to exist before the writer starts, or the write fails as in the test above.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // More than a pipe holds, so the writer has to wait for the reader once the pipe is full.
  const std::string bytes(1 << 20, 'd');
  auto write = std::async(std::launch::async, [&] { return WriteDiagramFile(fifo, bytes); });
  std::string got;
  char buf[65536];
  // A read of 0 means that no writer has the pipe open, which is true before it opens as well as
  // after it closes, so the future decides between the two. A negative result, such as EAGAIN on
  // an empty pipe, is simply tried again.
  while (got.size() < bytes.size()) {
    const ssize_t n = ::read(reader, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
    } else if (n == 0 && write.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      break;  // the writer is done and gone
    } else {
      std::this_thread::yield();
    }
  }
  ::close(reader);
  const Status s = write.get();
  EXPECT_THAT(s, IsOk());
  EXPECT_EQ(got.size(), bytes.size());
}

}  // namespace
}  // namespace plek::graph
