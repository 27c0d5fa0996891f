// The inspector's progress line: its text (counts, time, the key under way, escaped and cut so
// that the line never wraps) and its drawing (nothing before the load begins, redrawn while
// nothing happens, at most once per interval, blanked at the end), against a pipe of the test's
// own and a short interval.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/file.h"
#include "load_progress.h"

namespace plek::inspect {
namespace {

using catalog::ResourceKind;
using namespace std::chrono_literals;

TEST(ProgressTextTest, CountsTimeAndTheKeyUnderWay) {
  const std::string ocr = "ocr";
  const std::string store = "store";
  const std::string controls = "a\x1b[2Jb\r\n";
  const std::string long_key(60, 'k');
  // 47 ASCII bytes, then a two-byte letter across the cut at 48.
  const std::string cut_letter = std::string(47, 'a') + "\xc3\xa9" + "zz";
  static const std::string kPrefix = "plek-inspect: loading ";
  const struct {
    const char* name;
    size_t handled;
    size_t total;
    ResourceKind kind;
    const std::string* key;
    std::chrono::milliseconds elapsed;
    size_t width;
    std::string want;
  } kCases[] = {
      {"before the first", 0, 5, ResourceKind::kComputing, nullptr, 0ms, 200,
       kPrefix + "0 of 5 components, 0.0 s"},
      {"a computing under way", 3, 20000, ResourceKind::kComputing, &ocr, 4250ms, 200,
       kPrefix + "3 of 20000 components, 4.2 s, computing \"ocr\""},
      {"a storage, minutes in", 7, 9, ResourceKind::kStorage, &store, 125999ms, 200,
       kPrefix + "7 of 9 components, 125.9 s, storage \"store\""},
      {"controls escaped", 1, 2, ResourceKind::kData, &controls, 0ms, 200,
       kPrefix + "1 of 2 components, 0.0 s, data \"a\\x1b[2Jb\\r\\n\""},
      {"a long key cut", 1, 2, ResourceKind::kDatacenter, &long_key, 0ms, 200,
       kPrefix + "1 of 2 components, 0.0 s, datacenter \"" + std::string(48, 'k') + "...\""},
      {"never inside a letter", 1, 2, ResourceKind::kData, &cut_letter, 0ms, 200,
       kPrefix + "1 of 2 components, 0.0 s, data \"" + std::string(47, 'a') + "...\""},
      {"cut to the width", 3, 20000, ResourceKind::kComputing, &ocr, 0ms, 30,
       std::string("plek-inspect: loading 3 of 20000").substr(0, 29)},
      {"no width", 0, 1, ResourceKind::kComputing, nullptr, 0ms, 0, ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ProgressText(c.handled, c.total, c.kind, c.key, c.elapsed, c.width), c.want)
        << c.name;
  }
}

// Reads what the pipe has, waiting up to `bound` for the first bytes.
std::string ReadSome(int fd, std::chrono::milliseconds bound) {
  struct pollfd p = {fd, POLLIN, 0};
  std::string got;
  if (::poll(&p, 1, static_cast<int>(bound.count())) <= 0) return got;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  return got;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class LoadProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(File::Pipe(&read_, &write_).ok());
    ::fcntl(read_.get(), F_SETFL, O_NONBLOCK);
  }
  File read_;
  File write_;
};

TEST_F(LoadProgressTest, DrawsNothingBeforeTheLoadBegins) {
  {
    LoadProgress progress(write_.get(), 100, 5ms);
    progress.Started(ResourceKind::kComputing, "early");
    std::this_thread::sleep_for(30ms);
    progress.Finish();
  }
  EXPECT_EQ(ReadSome(read_.get(), 0ms), "");
}

TEST_F(LoadProgressTest, RedrawsWhileARequestStallsAndBlanksTheLineAtTheEnd) {
  constexpr auto kInterval = 20ms;
  const auto began = std::chrono::steady_clock::now();
  LoadProgress progress(write_.get(), 100, kInterval);
  progress.Update(0, 2);
  progress.Started(ResourceKind::kComputing, "first-one");
  // The first line comes at once, without waiting out an interval.
  std::string drawn = ReadSome(read_.get(), 5s);
  EXPECT_THAT(drawn, ::testing::StartsWith("\rplek-inspect: loading 0 of 2 components"));
  // Nothing happens for a while: the line is still redrawn, its time going on.
  std::this_thread::sleep_for(300ms);
  progress.Update(1, 2);
  progress.Started(ResourceKind::kStorage, "b");
  std::this_thread::sleep_for(100ms);
  progress.Finish();
  const auto took = std::chrono::steady_clock::now() - began;
  drawn += ReadSome(read_.get(), 0ms);

  const size_t frames = Count(drawn, "\rplek-inspect: loading");
  EXPECT_GE(frames, 3u) << drawn;
  EXPECT_LE(frames, static_cast<size_t>(took / kInterval) + 2) << "redrawn more than once per "
                                                                  "interval:\n"
                                                               << drawn;
  EXPECT_THAT(drawn,
              ::testing::ContainsRegex("0 of 2 components, [0-9.]+ s, computing \"first-one\""));
  EXPECT_THAT(drawn, ::testing::HasSubstr("1 of 2 components, "));
  EXPECT_THAT(drawn, ::testing::HasSubstr(", storage \"b\""));
  EXPECT_THAT(drawn, ::testing::ContainsRegex("0 of 2 components, 0\\.[1-9] s"))
      << "the time goes on while nothing happens";
  // The last line blanked: a carriage return, at least as many blanks as its text was long, a
  // carriage return, and nothing after.
  const size_t last = drawn.rfind("\rplek-inspect: loading");
  ASSERT_NE(last, std::string::npos);
  const size_t clear = drawn.find('\r', last + 1);
  ASSERT_NE(clear, std::string::npos) << "the last line was not blanked:\n" << drawn;
  std::string text = drawn.substr(last + 1, clear - last - 1);
  text.erase(text.find_last_not_of(' ') + 1);
  const std::string blanks = drawn.substr(clear + 1, drawn.size() - clear - 2);
  EXPECT_TRUE(drawn.ends_with("\r")) << drawn;
  EXPECT_EQ(blanks.find_first_not_of(' '), std::string::npos) << drawn;
  EXPECT_GE(blanks.size(), text.size()) << drawn;
  // Finishing again draws nothing more.
  progress.Finish();
  EXPECT_EQ(ReadSome(read_.get(), 0ms), "");
}

}  // namespace
}  // namespace plek::inspect
