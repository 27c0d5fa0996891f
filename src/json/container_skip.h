// Finding the end of an object or array without parsing it: the hot loop of the query result,
// which skips whole workflows of a large workspace list. Also the one test hook over the block
// readers of the JSON layer: the width that this skip and the white-space skip of scanner.h read.
//
// Lenient by design: it tracks strings (with their escapes) and bracket depth only, so it works
// on any text and never reads past `end`. Safe from any thread; the test hook is a process-wide
// setting that tests change between calls, not during them.
#pragma once

#include <atomic>
#include <cstdint>

namespace plek::json::internal {

// The end of the object or array whose opening bracket is at `p` (just past its closing bracket),
// or nullptr when it is not closed before `end`. Brackets of either kind count alike.
const char* SkipContainer(const char* p, const char* end);

// How many bytes the block readers take at a time: one (the plain byte loop), 16 (SSE2) or 32
// (AVX2), narrowest first.
enum class BlockWidth : uint8_t { kScalar, kSse2, kAvx2 };

// The widest block reader this CPU runs, which SkipContainer uses unless a test chose otherwise.
BlockWidth WidestBlocks();

// Makes the block readers (SkipContainer, SkipSpaceRun) use `width`, or the widest this CPU runs
// when that is narrower, so tests and fuzzers can cover each of them; returns the width now in
// use. SkipSpaceRun has 16-byte blocks only, which it reads for kAvx2 too. Not for production
// use.
BlockWidth SetBlockWidthForTesting(BlockWidth width);

// The name of a width for test and fuzzer output: "scalar", "SSE2" or "AVX2".
const char* BlockWidthName(BlockWidth width);

// Whether SetBlockWidthForTesting chose kScalar; set by it alone, read by the white-space skip's
// block loop (SkipSpaceBlocks), which has no call to spare per run.
inline constinit std::atomic<bool> g_scalar_blocks_for_testing{false};

}  // namespace plek::json::internal
