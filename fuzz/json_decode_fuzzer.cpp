// Fuzzes Decode into a record with every field type, checking its invariants: a syntax error is
// reported exactly for texts the validator refuses, at the validator's offset, and leaves a filled
// or a new record untouched; whatever a decode produced survives a round trip through Encode; the
// bound on list elements stops a decode exactly when the lists would pass it; every decode ends
// the same on the decoder's shortcuts, at a block width picked per input, and on its plain rules
// alone, byte by byte.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string_view>

#include "json/decode.h"
#include "json/decode_inl.h"
#include "json/scanner.h"
#include "tests/support/json_test_record.h"

#include "decode_both_ways.h"

namespace {

using plek::json::testrecord::Inner;
using plek::json::testrecord::Whole;

Whole Filled() {
  Whole w;
  w.id = "id";
  w.part.name = "n";
  w.part.count = 3;
  w.part.texts = {"a", "b"};
  w.part.flags = {true};
  w.part.inners = {Inner{"m", 1, -1, true}};
  w.part.grid = {{"x"}};
  w.part.inner.cores = 2;
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PickBlockWidth(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Whole w = Filled();
  const plek::json::DecodeStatus status = DecodeBothWays(text, &w);
  size_t error_at = 0;
  const bool valid = plek::json::internal::ValidateText(text, &error_at);
  if ((status.code == plek::json::DecodeStatus::Code::kSyntax) == valid) std::abort();
  if (!valid) {
    // The decoder checks the text as it reads it; it must find the fault where the validator does.
    if (!(w == Filled()) || status.offset != error_at) std::abort();
    Whole fresh;
    if (DecodeBothWays(text, &fresh).offset != error_at || !(fresh == Whole{})) std::abort();
    return 0;
  }
  Whole back;
  if (!DecodeBothWays(plek::json::Encode(w), &back).ok() || !(back == w)) std::abort();

  // A bound on the lists changes nothing below what the lists took, and stops a new record, left
  // empty, at any bound under it.
  Whole fresh;
  const plek::json::DecodeStatus unbounded = DecodeBothWays(text, &fresh, UINT64_MAX);
  Whole at_bound;
  const plek::json::DecodeStatus fits = DecodeBothWays(text, &at_bound, unbounded.list_bytes);
  if (fits.code != unbounded.code || fits.path != unbounded.path || !(at_bound == fresh)) {
    std::abort();
  }
  if (unbounded.list_bytes > 0) {
    const uint64_t under = size > 0 ? data[0] % unbounded.list_bytes : 0;
    Whole stopped;
    if (DecodeBothWays(text, &stopped, under).code != plek::json::DecodeStatus::Code::kTooLarge ||
        !(stopped == Whole{})) {
      std::abort();
    }
  }
  // A filled record stopped by the bound keeps part of the text, the same part both ways.
  // The bytes that would pick it are mostly the text's own brackets and quotes: all of them do.
  const uint64_t bound = std::hash<std::string_view>{}(text) % (unbounded.list_bytes + 1);
  Whole partly = Filled();
  (void)DecodeBothWays(text, &partly, bound);
  return 0;
}
