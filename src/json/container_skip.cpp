#include "json/container_skip.h"

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#define PLEK_JSON_X86 1
#endif

#include "json/block_width.h"

namespace plek::json::internal {
namespace {

struct SkipState {
  size_t depth = 0;
  bool in_string = false;
  bool escaped = false;  // the next byte is escaped
};

// Byte by byte from a given state; sets `*done` when the container closed. Exactly as the block
// readers see it, a backslash that is not itself escaped escapes the next byte inside a string or
// out of one (only malformed text has one out of a string), and an escaped byte is no quote; so
// where a text falls on the blocks never changes the answer.
const char* SkipBytes(const char* p, const char* end, SkipState* st, bool* done) {
  for (; p < end; ++p) {
    const char ch = *p;
    const bool escaped = st->escaped;
    st->escaped = false;
    if (escaped) {
      if (st->in_string || ch == '"' || ch == '\\') continue;
    } else if (ch == '\\') {
      st->escaped = true;
      continue;
    } else if (ch == '"') {
      st->in_string = !st->in_string;
      continue;
    } else if (st->in_string) {
      continue;
    }
    if (ch == '{' || ch == '[') {
      ++st->depth;
    } else if (ch == '}' || ch == ']') {
      if (--st->depth == 0) {
        *done = true;
        return p + 1;
      }
    }
  }
  return p;
}

// The rest of a container after the last whole block.
const char* SkipTail(const char* p, const char* end, SkipState* st) {
  bool done = false;
  p = SkipBytes(p, end, st, &done);
  return done ? p : nullptr;
}

#if defined(PLEK_JSON_X86)

// The bits of one 64-byte block that the skip needs; bit i stands for byte i.
struct BlockBits {
  uint64_t quote = 0;
  uint64_t backslash = 0;
  uint64_t open = 0;   // '{' or '['
  uint64_t close = 0;  // '}' or ']'
};

// '[' | 0x20 is '{' and ']' | 0x20 is '}', so one compare finds both kinds of a bracket.
// The readers and the block step are forced inline into the loops below.
[[gnu::always_inline]] inline BlockBits ReadBlockSse2(const char* p) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i fold = _mm_set1_epi8(0x20);
  const __m128i open = _mm_set1_epi8('{');
  const __m128i close = _mm_set1_epi8('}');
  BlockBits bits;
  for (int i = 0; i < 4; ++i) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const __m128i folded = _mm_or_si128(b, fold);
    const int shift = 16 * i;
    auto mask = [shift](__m128i eq) {
      return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(eq))) << shift;
    };
    bits.quote |= mask(_mm_cmpeq_epi8(b, quote));
    bits.backslash |= mask(_mm_cmpeq_epi8(b, backslash));
    bits.open |= mask(_mm_cmpeq_epi8(folded, open));
    bits.close |= mask(_mm_cmpeq_epi8(folded, close));
  }
  return bits;
}

[[gnu::always_inline]] inline __attribute__((target("avx2"))) BlockBits ReadBlockAvx2(
    const char* p) {
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i fold = _mm256_set1_epi8(0x20);
  const __m256i open = _mm256_set1_epi8('{');
  const __m256i close = _mm256_set1_epi8('}');
  BlockBits bits;
  for (int i = 0; i < 2; ++i) {
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
    const __m256i folded = _mm256_or_si256(b, fold);
    const int shift = 32 * i;
    auto mask = [shift](__m256i eq) __attribute__((target("avx2"))) {
      return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(eq))) << shift;
    };
    bits.quote |= mask(_mm256_cmpeq_epi8(b, quote));
    bits.backslash |= mask(_mm256_cmpeq_epi8(b, backslash));
    bits.open |= mask(_mm256_cmpeq_epi8(folded, open));
    bits.close |= mask(_mm256_cmpeq_epi8(folded, close));
  }
  return bits;
}

// Bit i set when an odd number of the bits 0..i of `x` are set.
inline uint64_t PrefixXor(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// Applies one block to the state; returns the container's end when it closes in this block.
// Strings come from a prefix XOR of the unescaped quotes, so brackets inside them drop out
// without a branch per byte.
[[gnu::always_inline]] inline const char* StepBlock(const char* p, const BlockBits& block,
                                                    SkipState* st) {
  uint64_t escaped = st->escaped ? 1 : 0;
  st->escaped = false;
  // Backslashes are rare: walk them one by one. One that is not itself escaped escapes the byte
  // after it, possibly the first of the next block.
  for (uint64_t bs = block.backslash; bs != 0; bs &= bs - 1) {
    const int i = __builtin_ctzll(bs);
    if ((escaped >> i) & 1) continue;
    if (i == 63) {
      st->escaped = true;
    } else {
      escaped |= uint64_t{1} << (i + 1);
    }
  }
  const uint64_t inside =
      PrefixXor(block.quote & ~escaped) ^ (st->in_string ? ~uint64_t{0} : uint64_t{0});
  const uint64_t open = block.open & ~inside;
  const uint64_t close = block.close & ~inside;
  st->in_string = (inside >> 63) != 0;
  const auto closes = static_cast<size_t>(__builtin_popcountll(close));
  if (closes < st->depth) {  // cannot close in this block
    st->depth += static_cast<size_t>(__builtin_popcountll(open)) - closes;
    return nullptr;
  }
  for (uint64_t bits = open | close; bits != 0; bits &= bits - 1) {
    const int i = __builtin_ctzll(bits);
    if ((open >> i) & 1) {
      ++st->depth;
    } else if (--st->depth == 0) {
      return p + i + 1;
    }
  }
  return nullptr;
}

// The two block loops are written out separately: each must call its reader directly so that
// it is compiled for the reader's instruction set.
const char* SkipSse2(const char* p, const char* end) {
  SkipState st;
  for (; end - p >= 64; p += 64) {
    const char* closed = StepBlock(p, ReadBlockSse2(p), &st);
    if (closed != nullptr) return closed;
  }
  return SkipTail(p, end, &st);
}

__attribute__((target("avx2"))) const char* SkipAvx2(const char* p, const char* end) {
  SkipState st;
  for (; end - p >= 64; p += 64) {
    const char* closed = StepBlock(p, ReadBlockAvx2(p), &st);
    if (closed != nullptr) return closed;
  }
  return SkipTail(p, end, &st);
}

#endif  // PLEK_JSON_X86

}  // namespace

const char* SkipContainer(const char* p, const char* end) {
  switch (BlockWidthInUse()) {
#if defined(PLEK_JSON_X86)
    case BlockWidth::kAvx2:
      return SkipAvx2(p, end);
    case BlockWidth::kSse2:
      return SkipSse2(p, end);
#endif
    default: {
      SkipState st;
      return SkipTail(p, end, &st);
    }
  }
}

}  // namespace plek::json::internal
