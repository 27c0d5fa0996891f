#include "json/scanner.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "json/block_width.h"

namespace plek::json::internal {
namespace {

// Every case runs on each block width this CPU has; the byte loop is the reference.
class JsonScannerTest : public ::testing::TestWithParam<BlockWidth> {
 protected:
  void SetUp() override {
    if (SetBlockWidthForTesting(GetParam()) != GetParam()) {
      GTEST_SKIP() << "this CPU has no " << BlockWidthName(GetParam()) << " blocks";
    }
  }
  void TearDown() override { SetBlockWidthForTesting(WidestBlocks()); }
};

INSTANTIATE_TEST_SUITE_P(EveryBlockWidth, JsonScannerTest,
                         ::testing::Values(BlockWidth::kScalar, BlockWidth::kSse2,
                                           BlockWidth::kAvx2),
                         [](const ::testing::TestParamInfo<BlockWidth>& info) {
                           return std::string(BlockWidthName(info.param));
                         });

// Whether `c` ends plain string content for each kind of stop, written from the contract.
bool StopsControl(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }
bool StopsHigh(unsigned char c) { return c == '"' || c == '\\' || c >= 0x80; }
bool StopsAny(unsigned char c) { return StopsControl(c) || StopsHigh(c); }

// Each byte value at each place of runs of plain content around the 16-byte block: the stop of
// each kind is the first byte its rule names, and a stop just past the end is never seen.
TEST_P(JsonScannerTest, FindStringStopFindsTheFirstStopOfEachKind) {
  std::vector<unsigned char> bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<unsigned char>(b));
  const size_t kLengths[] = {0, 1, 15, 16, 17, 31, 32, 33, 47, 64};
  const struct {
    const char* name;
    const char* (*find)(const char*, const char*);
    bool (*stops)(unsigned char);
  } kKinds[] = {
      {"kControl", FindStringStop<StringStop::kControl>, StopsControl},
      {"kHigh", FindStringStop<StringStop::kHigh>, StopsHigh},
      {"kAny", FindStringStop<StringStop::kAny>, StopsAny},
  };
  for (const auto& kind : kKinds) {
    for (const size_t length : kLengths) {
      for (size_t at = 0; at <= length; ++at) {
        for (const unsigned char b : bytes) {
          // Plain 'a' bytes, the byte under test at `at` (one past the end when at == length),
          // and a quote after that which no search may reach.
          std::string text(length + 2, 'a');
          text[at] = static_cast<char>(b);
          text[length + 1] = '"';
          const char* begin = text.data();
          const char* end = begin + length;
          const size_t want = at < length && kind.stops(b) ? at : length;
          const size_t got = static_cast<size_t>(kind.find(begin, end) - begin);
          ASSERT_EQ(got, want) << kind.name << ", byte 0x" << std::hex << static_cast<int>(b)
                               << std::dec << " at " << at << " of " << length;
        }
      }
    }
  }
}

// A run with two stops: the first is found, whichever block each falls in.
TEST_P(JsonScannerTest, FindStringStopTakesTheEarlierOfTwo) {
  for (size_t first = 0; first < 40; ++first) {
    for (size_t second = first + 1; second < 48; ++second) {
      std::string text(48, 'x');
      text[first] = '\\';
      text[second] = '"';
      const char* begin = text.data();
      const char* end = begin + text.size();
      EXPECT_EQ(FindStringStop<StringStop::kAny>(begin, end) - begin,
                static_cast<std::ptrdiff_t>(first))
          << "stops at " << first << " and " << second;
    }
  }
}

// The white-space skip at each width stops at the first byte that is no JSON white space.
TEST_P(JsonScannerTest, SkipSpaceRunStopsAtTheFirstOtherByte) {
  const char kSpaces[] = {' ', '\n', '\r', '\t'};
  for (size_t length = 0; length <= 40; ++length) {
    for (size_t at = 0; at <= length; ++at) {
      std::string text;
      for (size_t i = 0; i < length; ++i) text.push_back(kSpaces[i % 4]);
      text.push_back('x');                 // past the end
      if (at < length) text[at] = '\x0b';  // a vertical tab is no JSON white space
      const char* begin = text.data();
      const size_t got = static_cast<size_t>(SkipSpaceRun(begin, begin + length) - begin);
      EXPECT_EQ(got, at) << "other byte at " << at << " of " << length;
    }
  }
}

}  // namespace
}  // namespace plek::json::internal
