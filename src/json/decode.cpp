// The non-template half of decode.h and decode_inl.h: the report and the switch between the
// decoder's two ways.
#include "json/decode.h"

#include <atomic>
#include <cstring>
#include <string>

#include "json/decode_inl.h"

namespace plek::json {

std::string DecodeStatus::ToString() const {
  switch (code) {
    case Code::kOk:
      return "ok";
    case Code::kSyntax:
      return "syntax error at byte " + std::to_string(offset);
    case Code::kMismatch:
      return path.empty() ? "type mismatch at the top" : "type mismatch at " + path;
    case Code::kTooLarge:
      return "lists too large at byte " + std::to_string(offset);
  }
  return "unknown decode status";
}

// `expected` is a C string, so it is compared by text: equal wordings may sit at different
// addresses. It must never be null, which its default of "" ensures.
bool DecodeStatus::operator==(const DecodeStatus& other) const {
  return code == other.code && offset == other.offset && path == other.path &&
         std::strcmp(expected, other.expected) == 0 && list_bytes == other.list_bytes;
}

namespace internal {

namespace {

// Relaxed order is enough, since the flag guards no other data. Decode reads it once at its start,
// so a change never splits a running decode between the two ways.
std::atomic<bool> g_fast_paths{true};

}  // namespace

void SetDecodeFastPathsForTesting(bool fast) {
  g_fast_paths.store(fast, std::memory_order_relaxed);
}

bool DecodeFastPaths() { return g_fast_paths.load(std::memory_order_relaxed); }

}  // namespace internal
}  // namespace plek::json
