#include "json/block_width.h"

namespace plek::json::internal {
namespace {

BlockWidth CpuWidestBlocks() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0 ? BlockWidth::kAvx2 : BlockWidth::kSse2;
#else
  return BlockWidth::kScalar;
#endif
}

}  // namespace

std::atomic<BlockWidth> g_block_width{CpuWidestBlocks()};

BlockWidth WidestBlocks() {
  static const BlockWidth kWidest = CpuWidestBlocks();
  return kWidest;
}

BlockWidth SetBlockWidthForTesting(BlockWidth width) {
  const BlockWidth widest = WidestBlocks();
  if (width > widest) width = widest;
  g_block_width.store(width, std::memory_order_relaxed);
  return width;
}

const char* BlockWidthName(BlockWidth width) {
  switch (width) {
    case BlockWidth::kScalar:
      return "scalar";
    case BlockWidth::kSse2:
      return "SSE2";
    case BlockWidth::kAvx2:
      return "AVX2";
  }
  return "unknown";
}

}  // namespace plek::json::internal
