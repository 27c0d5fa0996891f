// The one switch over the block readers of the JSON layer: how many bytes the container skip
// (container_skip.h), the white-space skip and the string stop (scanner.h) read at a time.
//
// Production code never sets it: the width starts as the widest this CPU runs. Tests and fuzzers
// set it with SetBlockWidthForTesting to run each reader at each width against the byte loop,
// which every reader keeps as its reference. A process-wide setting that tests change between
// calls, not during them; the readers load it once per call.
#pragma once

#include <atomic>
#include <cstdint>

namespace plek::json::internal {

// How many bytes the block readers take at a time: one (the plain byte loop), 16 (SSE2) or 32
// (AVX2), narrowest first. Only the container skip has 32-byte blocks; the white-space skip and
// the string stop read 16-byte blocks for kAvx2.
enum class BlockWidth : uint8_t { kScalar, kSse2, kAvx2 };

// The widest block reader this CPU runs.
BlockWidth WidestBlocks();

// Makes every block reader use `width`, or the widest this CPU runs when that is narrower, so
// tests and fuzzers can cover each of them; returns the width now in use. Not for production use.
BlockWidth SetBlockWidthForTesting(BlockWidth width);

// The name of a width for test and fuzzer output: "scalar", "SSE2" or "AVX2".
const char* BlockWidthName(BlockWidth width);

// The width in use; set by SetBlockWidthForTesting alone. Zero before its initializer has run,
// which is kScalar, a width every reader takes.
extern std::atomic<BlockWidth> g_block_width;

// The width the readers use now.
[[gnu::always_inline]] inline BlockWidth BlockWidthInUse() {
  return g_block_width.load(std::memory_order_relaxed);
}

}  // namespace plek::json::internal
