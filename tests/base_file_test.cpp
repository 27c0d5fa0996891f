/*
 * Checks descriptor and stream ownership, error reporting and size-limited reads against real
 * kernel objects: /dev/null, /dev/full, pipes, links and a FIFO. The ownership tests compare raw
 * descriptor numbers with what the kernel reports, so the order of opens and closes matters in
 * them. The reading tests share a fixture that fills a temporary directory, then run a table of
 * paths and limits through it. The last test applies the same limit to a bare pipe descriptor.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/read_file.h"
#include "support/status_matchers.h"
#include "support/temp_dir.h"

namespace plek {
namespace {

using plek::testing::IsOk;

// F_GETFD changes nothing and fails with EBADF when no open descriptor has this number. It says
// only that the number is in use, not by whom.
bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int OpenDevNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(FileTest, OwnsExactlyOneDescriptor) {
  const int fd = OpenDevNull();
  ASSERT_GE(fd, 0);
  {
    File a(fd);
    File b(std::move(a));
    EXPECT_FALSE(a.is_open());
    EXPECT_EQ(b.get(), fd);
    EXPECT_TRUE(IsOpen(fd));
  }
  // This has to run before the next open, because the kernel hands out the lowest free number and
  // could reuse fd at once.
  EXPECT_FALSE(IsOpen(fd)) << "the destructor closes";

  const int first = OpenDevNull();
  const int second = OpenDevNull();
  File target(first);
  // The temporary dies at the end of this statement, so second stays open only if the move took it
  // away from the temporary.
  target = File(second);
  EXPECT_FALSE(IsOpen(first)) << "move assignment closes what was owned";
  EXPECT_TRUE(IsOpen(second));

  const int kept = target.Release();
  EXPECT_FALSE(target.is_open());
  EXPECT_TRUE(target.Close().ok()) << "nothing owned";
  EXPECT_TRUE(IsOpen(kept)) << "released descriptors stay open";
  ::close(kept);
}

TEST(FileTest, CloseReportsTheError) {
  const int fd = OpenDevNull();
  ASSERT_GE(fd, 0);
  File file(fd);
  ::close(fd);  // behind the owner's back
  // The number is already closed, so close fails with EBADF. The object must still end up empty,
  // or its destructor would close the same number again.
  const Status s = file.Close();
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find(std::strerror(EBADF)), std::string::npos) << s.message();
  EXPECT_FALSE(file.is_open());
}

TEST(FileTest, OpenAndPipe) {
  testing::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  File file(OpenDevNull());
  const int before = file.get();
  // file already owns a descriptor here, so a failed open that reset its target would show up.
  const Status missing = File::Open(dir.File("missing"), O_RDONLY, 0, &file);
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.message().find(dir.File("missing")), std::string::npos) << missing.message();
  EXPECT_EQ(file.get(), before) << "a failed open leaves the target alone";

  ASSERT_TRUE(File::Open(dir.File("new"), O_WRONLY | O_CREAT | O_EXCL, 0600, &file).ok());
  // Holds only if the new file is opened before the old descriptor is closed; in the other order
  // the new one could get the same number.
  EXPECT_FALSE(IsOpen(before));
  // The flags passed to Open did not include O_CLOEXEC, so File has to add it.
  EXPECT_EQ(::fcntl(file.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

  File read_end, write_end;
  ASSERT_TRUE(File::Pipe(&read_end, &write_end, O_NONBLOCK).ok());
  EXPECT_EQ(::fcntl(read_end.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_NE(::fcntl(write_end.get(), F_GETFL) & O_NONBLOCK, 0);
  ASSERT_EQ(::write(write_end.get(), "x", 1), 1);
  char c = 0;
  EXPECT_EQ(::read(read_end.get(), &c, 1), 1);
  EXPECT_EQ(c, 'x');
}

TEST(BufferedFileTest, CloseReportsALateWriteError) {
  BufferedFile full;
  // Opening /dev/full succeeds, but writes to it fail with ENOSPC.
  ASSERT_TRUE(BufferedFile::Open("/dev/full", "w", &full).ok());
  // Small enough to stay in the stream's buffer: the failure shows only when it is flushed.
  ASSERT_GE(std::fputs("lost\n", full.get()), 0);
  const Status s = full.Close();
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find(std::strerror(ENOSPC)), std::string::npos) << s.message();
  EXPECT_FALSE(full.is_open());

  testing::TempDir dir;
  BufferedFile good;
  ASSERT_TRUE(BufferedFile::Open(dir.File("out"), "w", &good).ok());
  std::fputs("kept\n", good.get());
  EXPECT_TRUE(good.Close().ok());
  std::string content;
  ASSERT_TRUE(ReadRegularFile(dir.File("out"), 100, &content).ok());
  EXPECT_EQ(content, "kept\n");

  BufferedFile missing;
  EXPECT_FALSE(BufferedFile::Open(dir.File("no/such/dir"), "r", &missing).ok());
  EXPECT_FALSE(missing.is_open());
}

// Fixtures of every kind a configured path may name; the FIFO has no writer, so an open that
// blocks would hang the test (and CTest's timeout would report it).
class ReadRegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    Write("ten", "0123456789");
    Write("empty", "");
    ASSERT_EQ(::mkfifo(dir_.File("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", dir_.File("zero").c_str()), 0);
    ASSERT_EQ(::symlink(dir_.File("ten").c_str(), dir_.File("link").c_str()), 0);
    ASSERT_EQ(::mkdir(dir_.File("dir").c_str(), 0700), 0);
  }
  void Write(const std::string& name, const std::string& content) {
    // The temporary stream flushes and closes at the end of the statement, so the content is on
    // file before a test reads it.
    std::ofstream(dir_.File(name), std::ios::binary) << content;
  }
  testing::TempDir dir_;
};

TEST_F(ReadRegularFileTest, Cases) {
  static const struct {
    const char* name;
    const char* file;
    size_t limit;
    const char* content;  // nullptr: fails
    const char* why;      // part of the failure's message
  } kCases[] = {
      {"whole file", "ten", 100, "0123456789", ""},
      {"exactly at the limit", "ten", 10, "0123456789", ""},
      {"one byte past the limit", "ten", 9, nullptr, "larger than 9 bytes"},
      {"limit zero and an empty file", "empty", 0, "", ""},
      {"limit zero and a byte", "ten", 0, nullptr, "larger than 0 bytes"},
      {"no limit at all", "ten", SIZE_MAX, "0123456789", ""},
      {"a link to a regular file is followed", "link", 100, "0123456789", ""},
      {"FIFO without a writer", "fifo", 100, nullptr, "not a regular file"},
      {"link to /dev/zero", "zero", 1 << 20, nullptr, "not a regular file"},
      {"directory", "dir", 100, nullptr, "not a regular file"},
      {"missing", "missing", 100, nullptr, std::strerror(ENOENT)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string content;
    const Status s = ReadRegularFile(dir_.File(c.file), c.limit, &content);
    if (c.content != nullptr) {
      // A fatal assertion leaves the whole test, so later rows don't run; the trace names the row
      // that failed.
      ASSERT_THAT(s, IsOk());
      EXPECT_EQ(content, c.content);
    } else {
      ASSERT_FALSE(s.ok());
      EXPECT_NE(s.message().find(dir_.File(c.file)), std::string::npos) << s.message();
      EXPECT_NE(s.message().find(c.why), std::string::npos) << s.message();
      // One extra byte is enough to prove the limit was passed: limit 9 allows at most 10 bytes
      // here. With SIZE_MAX the sum would wrap to 0, but that row expects success and never gets
      // here.
      EXPECT_LE(content.size(), c.limit + 1) << "read past the limit";
    }
  }
}

TEST_F(ReadRegularFileTest, DescriptorReadIsBoundedToo) {
  // A pipe that never ends: the bounded read must stop one byte past the limit.
  File read_end, write_end;
  ASSERT_TRUE(File::Pipe(&read_end, &write_end).ok());
  ASSERT_EQ(::write(write_end.get(), "abcdef", 6), 6);
  std::string content;
  // With limit 3 the read takes four bytes, "abcd", and fails, leaving "ef" in the pipe.
  EXPECT_FALSE(ReadAllBounded(read_end.get(), 3, &content).ok());
  EXPECT_EQ(content, "abcd");
  // Closing the write end gives the next read an end of file after "ef"; with it open, the read
  // would block waiting for more. The result "ef" also shows that old content is replaced, not
  // appended to.
  EXPECT_TRUE(write_end.Close().ok());
  EXPECT_TRUE(ReadAllBounded(read_end.get(), 3, &content).ok());
  EXPECT_EQ(content, "ef");
}

}  // namespace
}  // namespace plek
