#include "base/write_all.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/file.h"

namespace plek {
namespace {

// Bytes that show a lost or repeated piece: position i holds a byte derived from i.
std::string Pattern(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return text;
}

// A reader of standard error that set the shared file non-blocking and reads slowly: the pipe is
// full most of the time, so most writes meet EAGAIN.
TEST(WriteAllTest, WaitsForASlowReaderOfANonBlockingPipe) {
  static const struct {
    const char* name;
    size_t size;
    size_t read_size;
  } kCases[] = {
      {"many times the pipe's capacity, small reads", 1 << 20, 512},
      {"one byte past the capacity", (64 << 10) + 1, 4096},
      {"less than the capacity", 1000, 100},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    File read_end, write_end;
    ASSERT_TRUE(File::Pipe(&read_end, &write_end, O_NONBLOCK).ok());
    const std::string data = Pattern(c.size);
    std::string received;
    std::thread reader([&] {
      std::string buffer(c.read_size, '\0');
      for (;;) {
        const ssize_t n = ::read(read_end.get(), buffer.data(), buffer.size());
        if (n == 0) return;
        if (n < 0) {
          if (errno != EAGAIN && errno != EINTR) return;
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          continue;
        }
        received.append(buffer, 0, static_cast<size_t>(n));
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    });
    const int err = WriteAll(write_end.get(), data);
    EXPECT_TRUE(write_end.Close().ok());
    reader.join();
    EXPECT_EQ(err, 0);
    EXPECT_EQ(received.size(), data.size());
    EXPECT_TRUE(received == data) << "bytes lost, repeated or reordered";
  }
}

TEST(WriteAllTest, RealErrorsEndTheWrite) {
  ::signal(SIGPIPE, SIG_IGN);  // as the programs do at start-up
  File gone_read, gone_write;
  ASSERT_TRUE(File::Pipe(&gone_read, &gone_write, O_NONBLOCK).ok());
  ASSERT_TRUE(gone_read.Close().ok());
  File full;
  ASSERT_TRUE(File::Open("/dev/full", O_WRONLY, 0, &full).ok());
  File read_only;
  ASSERT_TRUE(File::Open("/dev/null", O_RDONLY, 0, &read_only).ok());

  static const struct {
    const char* name;
    int fd;
    int err;
  } kCases[] = {
      {"reader gone", gone_write.get(), EPIPE},
      {"device full", full.get(), ENOSPC},
      {"not open for writing", read_only.get(), EBADF},
      {"no such descriptor", -1, EBADF},
  };
  const std::string data = Pattern(100000);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WriteAll(c.fd, data), c.err);
  }
}

}  // namespace
}  // namespace plek
